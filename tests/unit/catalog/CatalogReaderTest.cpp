/*
 * Checks parseCatalog, which reads a catalog XML file into an OwnedArray of FirmwareEntry. Each
 * child element of the root becomes an image, identified by device ID, major and minor revision
 * and PCB revision. An image that is already listed is updated in place; otherwise it is added.
 * The fixture passes two callbacks: one gets the root's Version before any image is read, and one
 * collects log lines. A document that is unreadable or not a catalog leaves the list untouched and
 * logs a single line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>

#include "app/catalog/CatalogReader.h"
#include "support/TempFolder.h"
#include "unit/catalog/EntryKey.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
// SHA-256 of "abc".
const char* const abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The 32 bytes that abcSha256 should decode to, compared against expectedSha256.
const std::array<uint8_t, 32> abcDigest = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad
};

using Attributes = std::map<std::string, std::optional<std::string>>;

// A "Firmware" element for X16E1507A (DeviceID 40, 15.7, PCB 1); overrides change or (nullopt) drop
// attributes.
juce::String element (const Attributes& overrides = {}, const char* tag = "Firmware")
{
    // A std::map holds the attributes, so they are written in name order, not in this order. An
    // override of nullopt leaves the attribute out.
    Attributes attributes = { { "SHA256", abcSha256 },    { "URL", "X16E1507A.zip" },
                              { "Date", "Feb 07, 2018" }, { "Filename", "X16E1507A.bin" },
                              { "PCBRev", "1" },          { "FWRevLO", "7" },
                              { "FWRevHI", "15" },        { "DeviceID", "40" } };
    for (const auto& [name, value] : overrides)
        attributes[name] = value;

    // Builds a self-closing element ending in CR LF. Values are taken as UTF-8 bytes, so a test
    // can pass non-ASCII text.
    juce::String text = juce::String ("<") + tag;
    for (const auto& [name, value] : attributes)
        if (value)
            text << " " << name << "=\"" << juce::String::fromUTF8 (value->c_str()) << "\"";
    return text + "/>\r\n";
}

juce::String image (const std::string& stem, int deviceId, int major, int minor, int pcb)
{
    // Overrides the six attributes that set an image's name and key. SHA256 and Date keep
    // element()'s defaults.
    return element ({ { "Filename", stem + ".bin" },
                      { "URL", stem + ".zip" },
                      { "DeviceID", std::to_string (deviceId) },
                      { "FWRevHI", std::to_string (major) },
                      { "FWRevLO", std::to_string (minor) },
                      { "PCBRev", std::to_string (pcb) } });
}

juce::String catalogText (const juce::String& children, const juce::String& version = "1.0.7")
{
    // Wraps the children in a TyvoFirmware root, after an XML declaration and a blank line, with
    // CR LF breaks. The version becomes the root's Version attribute.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TyvoFirmware Version=\"" + version + "\">\r\n" + children +
           "</TyvoFirmware>\r\n";
}

class CatalogReader : public testing::Test
{
protected:
    void parse (const juce::String& text)
    {
        // Writes the text to TyvoFirmware.xml in the temporary folder and parses that file.
        parseFile (folder.write ("TyvoFirmware.xml", text));
    }

    void parseFile (const juce::File& file)
    {
        // The version callback records the list size at that moment, so a test can tell whether
        // images were added before the check ran.
        parseCatalog (
            file, firmwareList,
            [this] (const juce::String& version)
            {
                versions.push_back (version.toStdString());
                entriesAtVersionCheck = firmwareList.size();
            },
            [this] (const juce::String& line) { log.push_back (line.toStdString()); });
    }

    // The image that element() describes, as the catalog gives it.
    static void expectDefaultImage (const FirmwareEntry& entry)
    {
        // Matches element()'s defaults: DeviceID 40, revision 15.7, PCB 1 and the digest of
        // abcSha256.
        EXPECT_EQ (keyOf (entry), (EntryKey{ 40, 15, 7, 1 }));
        EXPECT_EQ (entry.filename, "X16E1507A.bin");
        EXPECT_EQ (entry.url, "X16E1507A.zip");
        EXPECT_EQ (entry.date, "Feb 07, 2018");
        EXPECT_EQ (entry.expectedSha256, abcDigest);
    }

    FirmwareEntry* addEntry (uint8_t deviceId, uint8_t hi, uint8_t lo, uint8_t pcb, const char* filename)
    {
        // Stands for an image that is already listed and downloaded. Its digests are filled with
        // 0x11 and its file name differs from the catalog's, so a test can see which fields
        // parsing overwrites.
        auto* entry = firmwareList.add (new FirmwareEntry());
        entry->deviceId = deviceId;
        entry->fwRevHi = hi;
        entry->fwRevLo = lo;
        entry->pcbRev = pcb;
        entry->filename = filename;
        entry->url = juce::String (filename).upToLastOccurrenceOf (".", false, false) + ".bin";
        entry->date = "Jan 01, 2020";
        entry->downloaded = true;
        entry->computedSha256.fill (0x11);
        entry->expectedSha256.fill (0x11);
        return entry;
    }

    TempFolder folder;
    juce::OwnedArray<FirmwareEntry> firmwareList;
    std::vector<std::string> versions;
    // Stays -1 until the version callback runs.
    int entriesAtVersionCheck = -1;
    std::vector<std::string> log;
};
} // namespace

TEST_F (CatalogReader, AddsNewImages)
{
    // The second image differs from the first in its minor number only.
    parse (catalogText (image ("X16E1507A", 40, 15, 7, 1) + image ("X16E1508A", 40, 15, 8, 1) + image ("VCHD1500B", 24, 15, 0, 2)));

    ASSERT_EQ (firmwareList.size(), 3);
    const auto& first = *firmwareList[0];
    expectDefaultImage (first);
    // A newly added image starts as not downloaded, with a zeroed computed digest.
    EXPECT_FALSE (first.downloaded);
    EXPECT_EQ (first.computedSha256, (std::array<uint8_t, 32>{}));
    EXPECT_EQ (keyOf (*firmwareList[1]), (EntryKey{ 40, 15, 8, 1 }));
    EXPECT_EQ (firmwareList[2]->pcbRev, 2);
    // One Adding line per image, in catalog order, after the Parsing line.
    EXPECT_THAT (log,
                 ElementsAre ("Parsing [TyvoFirmware.xml].", "Adding [X16E1507A.bin]", "Adding [X16E1508A.bin]", "Adding [VCHD1500B.bin]"));
}

TEST_F (CatalogReader, UpdatesListedImagesInPlace)
{
    auto* listed = addEntry (40, 15, 7, 1, "X16E1507A-local.bin");

    parse (catalogText (image ("X16E1507A", 40, 15, 7, 1)));
    parse (catalogText (image ("X16E1507A", 40, 15, 7, 1)));

    ASSERT_EQ (firmwareList.size(), 1);
    // The same object is kept. The update rewrites the file name, URL, date and expected digest,
    // but leaves downloaded and the computed digest as they were.
    EXPECT_EQ (firmwareList[0], listed);
    expectDefaultImage (*listed);
    EXPECT_TRUE (listed->downloaded);
    EXPECT_EQ (listed->computedSha256[0], 0x11);
    // Parsing the same catalog twice updates the entry again rather than adding a duplicate.
    EXPECT_THAT (log, ElementsAre ("Parsing [TyvoFirmware.xml].", "Updating [X16E1507A.bin]", "Parsing [TyvoFirmware.xml].",
                                   "Updating [X16E1507A.bin]"));
}

TEST_F (CatalogReader, KeepsEveryPcbRevisionApart)
{
    // An image for another PCB revision is another image, whichever order the catalog lists them in.
    const struct
    {
        int deviceId, firstPcb, secondPcb;
    } cases[] = { { 40, 3, 1 }, { 40, 1, 3 }, { 38, 3, 1 }, { 39, 1, 3 }, { 97, 2, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.deviceId << ": PCB " << c.firstPcb << " then " << c.secondPcb);
        firmwareList.clear();
        const auto stem = [] (int pcb) { return "IMG_PCB" + std::to_string (pcb); };
        parse (catalogText (image (stem (c.firstPcb), c.deviceId, 15, 7, c.firstPcb) +
                            image (stem (c.secondPcb), c.deviceId, 15, 7, c.secondPcb)));

        ASSERT_EQ (firmwareList.size(), 2);
        for (auto* entry : firmwareList)
            EXPECT_EQ (entry->filename.toStdString(), stem (entry->pcbRev) + ".bin");
        // Entries keep the catalog's order.
        EXPECT_EQ (firmwareList[0]->pcbRev, c.firstPcb);
    }
}

TEST_F (CatalogReader, ReadsEveryChildElementWhateverItsTag)
{
    // Root and child tags are not checked, and text and comments between children are passed over.
    parse ("<Catalog Version=\"1.0.7\">some text" + element ({}, "Image") + "<!-- a note -->" + image ("VCHD1500A", 24, 15, 0, 1) +
           "more text</Catalog>");

    ASSERT_EQ (firmwareList.size(), 2);
    EXPECT_EQ (firmwareList[0]->filename, "X16E1507A.bin");
    EXPECT_EQ (firmwareList[1]->filename, "VCHD1500A.bin");
}

TEST_F (CatalogReader, ReadsEveryWellFormedFormOfACatalog)
{
    // The same image, written the ways an XML writer may write it.
    const std::string firmware = element().toStdString();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // The forms covered are: a byte order mark; single quotes, tabs and line breaks inside the tag
    // with an explicit end tag; comments, processing instructions, CDATA and text around the
    // element; character and entity references, with extra and namespaced attributes; and another
    // root tag with non-ASCII text. Every form must yield the same single image.
    const std::string cases[] = {
        "\xef\xbb\xbf" + declaration + "<TyvoFirmware Version=\"1.0.7\">" + firmware + "</TyvoFirmware>",
        "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<TyvoFirmware Version='1.0.7'>\n"
        "\t<Firmware\tSHA256='" +
            std::string (abcSha256) +
            "'\n\tURL = 'X16E1507A.zip' Date='Feb 07, 2018'\r\n"
            "\tFilename='X16E1507A.bin' PCBRev='1' FWRevLO='7' FWRevHI='15' DeviceID='40'></Firmware>\n</TyvoFirmware>\n",
        "<!-- catalog -->\r\n<?generator build 7?>\r\n<TyvoFirmware Version=\"1.0.7\">"
        "<!-- images --><![CDATA[ <Firmware/> ]]>text<?pi?> more" +
            firmware + "</TyvoFirmware>\r\n<!-- end -->\r\n",
        declaration + "<TyvoFirmware Version=\"1.0.7\"><Firmware SHA256=\"" + abcSha256 +
            "\" URL=\"X16E1507A&#x2E;zip\" "
            "Date=\"Feb&#32;07, 2018\" Filename=\"X16E1507A&#46;bin\" PCBRev=\"&#49;\" FWRevLO=\"7\" FWRevHI=\"15\" "
            "DeviceID=\"40\" Note=\"&lt;&amp;&gt;&quot;&apos;&#x10FFFF;\" xmlns:x=\"urn:x\" x:Note=\"1\"/></TyvoFirmware>",
        declaration + "<Katalog Version=\"1.0.7\" Hinweis=\"Gr\xc3\xbc\xc3\x9f\xc3\xa9\">" + firmware + "</Katalog>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        firmwareList.clear();
        log.clear();
        const auto file = folder / "TyvoFirmware.xml";
        file.replaceWithData (text.data(), text.size());

        parseFile (file);

        ASSERT_EQ (firmwareList.size(), 1);
        expectDefaultImage (*firmwareList[0]);
        EXPECT_THAT (log, ElementsAre ("Parsing [TyvoFirmware.xml].", "Adding [X16E1507A.bin]"));
    }
}

TEST_F (CatalogReader, HandsTheVersionToTheCheckBeforeReadingImages)
{
    addEntry (24, 15, 0, 1, "VCHD1500A.bin");
    // The log's first line names TyvoFirmware.xml even though the file parsed here has another
    // name.
    parseFile (folder.write ("downloaded-copy.xml", catalogText (image ("X16E1507A", 40, 15, 7, 1), "1.0.8")));

    EXPECT_THAT (versions, ElementsAre ("1.0.8"));
    // Only the entry added beforehand exists at the version check, so the check runs before any
    // image from this file is added.
    EXPECT_EQ (entriesAtVersionCheck, 1);
    EXPECT_EQ (firmwareList.size(), 2);
    EXPECT_EQ (log[0], "Parsing [TyvoFirmware.xml].");

    versions.clear();
    // A root without Version still calls the check, with an empty string.
    parse ("<TyvoFirmware>" + image ("X16E1507A", 40, 15, 7, 1) + "</TyvoFirmware>");
    EXPECT_THAT (versions, ElementsAre (""));
}

TEST_F (CatalogReader, MissingNumbersAndTextsReadAsZeroAndEmpty)
{
    // Missing numbers read as 0, a missing Date as empty text, and a missing SHA256 as
    // unmatchableSha256. The element is still added.
    parse (catalogText (element ({ { "DeviceID", std::nullopt },
                                   { "FWRevHI", std::nullopt },
                                   { "FWRevLO", std::nullopt },
                                   { "PCBRev", std::nullopt },
                                   { "Date", std::nullopt },
                                   { "SHA256", std::nullopt } })));

    ASSERT_EQ (firmwareList.size(), 1);
    const auto& entry = *firmwareList[0];
    EXPECT_EQ (keyOf (entry), (EntryKey{ 0, 0, 0, 0 }));
    EXPECT_EQ (entry.date, "");
    EXPECT_EQ (entry.expectedSha256, unmatchableSha256);
}

TEST_F (CatalogReader, ReadsNumbersLikeStrtol)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = { { "15", 15 }, { " 15", 15 }, { "+15", 15 },  { "15.7", 15 }, { "0x1F", 0 },
                  { "abc", 0 }, { "", 0 },     { "255", 255 }, { "-0", 0 },    { "00000000000000000000042", 42 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        firmwareList.clear();
        parse (catalogText (element ({ { "FWRevHI", c.text } })));
        ASSERT_EQ (firmwareList.size(), 1);
        EXPECT_EQ (firmwareList[0]->fwRevHi, c.value);
    }
}

TEST_F (CatalogReader, DecodesDigestsOfEitherCaseAndRefusesMalformedOnes)
{
    const juce::String lower (abcSha256);
    const struct
    {
        juce::String text;
        bool valid;
    } cases[] = {
        { lower, true },
        { lower.toUpperCase(), true },
        { lower.substring (0, 32).toUpperCase() + lower.substring (32), true },
        { lower.dropLastCharacters (1), false },
        { lower + "0", false },
        { lower.substring (0, 10), false },
        { "", false },
        { lower.replaceCharacter ('a', 'g'), false },
        { lower.replaceCharacter ('b', ' '), false },
        { lower.dropLastCharacters (1) + juce::String::charToString (0x00E9), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        firmwareList.clear();
        log.clear();
        parse (catalogText (element ({ { "SHA256", c.text.toStdString() } })));
        ASSERT_EQ (firmwareList.size(), 1);
        // A refused digest still adds the image, with unmatchableSha256 as its expected digest and
        // one extra log line.
        EXPECT_EQ (firmwareList[0]->expectedSha256, c.valid ? abcDigest : unmatchableSha256);
        EXPECT_EQ (log.size(), c.valid ? 2u : 3u);
        if (! c.valid)
        {
            EXPECT_THAT (log[2], HasSubstr ("SHA256 of [X16E1507A.bin] is not 64 hexadecimal digits"));
        }
    }
}

TEST_F (CatalogReader, SkipsElementsWithUnsafeNamesOrNumbersOutOfRange)
{
    const struct
    {
        const char* attribute;
        std::optional<std::string> value;
    } cases[] = {
        { "Filename", "../X16E1507A.bin" },
        { "Filename", "/tmp/X16E1507A.bin" },
        { "Filename", "fw/X16E1507A.bin" },
        { "Filename", "~root.bin" },
        { "Filename", "X16E1507A.zip" },
        { "Filename", ".bin" },
        { "Filename", "" },
        { "Filename", std::nullopt },
        { "URL", "../../X16E1507A.zip" },
        { "URL", "~/X16E1507A.zip" },
        { "URL", "X16E1507A.bin" },
        { "URL", std::nullopt },
        { "DeviceID", "300" },
        { "FWRevHI", "256" },
        { "FWRevLO", "-1" },
        { "PCBRev", "99999999999999999999999" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.attribute << " = " << c.value.value_or ("(missing)"));
        firmwareList.clear();
        log.clear();
        // A valid image follows the bad one, so only that element must be skipped. The log counts
        // it as element 1 and names the attribute at fault.
        parse (catalogText (element ({ { c.attribute, c.value } }) + image ("VCHD1500A", 24, 15, 0, 1)));

        ASSERT_EQ (firmwareList.size(), 1);
        EXPECT_EQ (firmwareList[0]->filename, "VCHD1500A.bin");
        ASSERT_EQ (log.size(), 3u);
        EXPECT_EQ (log[1], "Adding [VCHD1500A.bin]");
        EXPECT_THAT (log[2], HasSubstr ("skipped element 1"));
        EXPECT_THAT (log[2], HasSubstr (c.attribute));
    }
}

// Names that hold no separator stay in the data folder, however odd: the writer writes whatever the
// local scan takes.
TEST_F (CatalogReader, AcceptsEveryNameOfTheDataFolderItself)
{
    const struct
    {
        const char* filename;
        const char* url;
    } cases[] = {
        { "X16E1507A.BIN", "X16E1507A.Zip" },
        { "X16E1507A..bin", "X16E1507A..zip" },
        { "..\\X16E1507A.bin", "fw\\X16E1507A.zip" },
        { "X16E1507A~.bin", "X16E1507A~.zip" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filename);
        firmwareList.clear();
        parse (catalogText (element ({ { "Filename", c.filename }, { "URL", c.url } })));
        ASSERT_EQ (firmwareList.size(), 1);
        EXPECT_EQ (firmwareList[0]->filename, c.filename);
        EXPECT_EQ (firmwareList[0]->url, c.url);
    }
}

TEST_F (CatalogReader, LeavesTheListAloneWhenTheCatalogCannotBeRead)
{
    const auto whole = catalogText (image ("X16E1507A", 40, 15, 7, 1) + image ("VCHD1500A", 24, 15, 0, 1), "1.0.8").toStdString();
    std::string deep, deepInDisguise;
    // 100,000 nested open tags make a very deep document. The disguised form writes '<' and '>' as
    // over-long UTF-8 byte pairs.
    for (int i = 0; i < 100000; ++i)
    {
        deep += "<TyvoFirmware>";
        deepInDisguise += "\xc0\xbc"
                          "a\xc0\xbe"; // "<a>" with '<' and '>' in over-long UTF-8 forms
    }

    // The bytes of the catalog file.
    const std::optional<std::string> cases[] = {
        std::nullopt, // no file at all
        "",
        "   \r\n",
        whole.substr (0, whole.find ("<Firmware") + 40),
        whole.substr (0, whole.rfind ("</TyvoFirmware>")),
        whole.substr (0, whole.find ("?>")),
        "this is not XML",
        "<TyvoFirmware Version=\"1.0.8\"><Firmware DeviceID=\"40 /></TyvoFirmware>",
        "<html><body>404 Not Found</body>",
        "<TyvoFirmware Version=\"1.0.8\"><Firmware></Image></TyvoFirmware>",
        deep,
        "<TyvoFirmware Version=\"1.0.8\">\xf0\x9f", // a UTF-8 sequence cut short by the end
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"\xc3(.bin\"/></TyvoFirmware>",
        "<TyvoFirmware Version=\"1.0.8\">" + deepInDisguise + "</TyvoFirmware>",
        "<TyvoFirmware Version=\"1.0.8\">\xe0\x80\xbc" + image ("X16E1507A", 40, 15, 7, 1).substring (1).toStdString() + "</TyvoFirmware>",
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"\xed\xa0\x80.bin\"/></TyvoFirmware>", // a surrogate
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"\xf0\x9f\x8e(.bin\"/></TyvoFirmware>",
        // References to no character at all.
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"&#xD800;.bin\"/></TyvoFirmware>",
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"&#x110000;.bin\"/></TyvoFirmware>",
        whole + "<!DOCTYPE TyvoFirmware>",
        "<!DOCTYPE TyvoFirmware [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<TyvoFirmware Version=\"1.0.8\"><Firmware Filename=\"&x;.bin\"/></TyvoFirmware>",
    };

    for (const auto& bytes : cases)
    {
        SCOPED_TRACE (bytes.value_or ("(no file)").substr (0, 100));
        firmwareList.clear();
        log.clear();
        versions.clear();
        // Adds the listed entry again for each row, so a change made by a refused parse would show
        // in its file name or digest.
        auto* listed = addEntry (40, 15, 7, 1, "X16E1507A-local.bin");
        const auto file = folder / "TyvoFirmware.xml";
        file.deleteFile();
        if (bytes)
            file.replaceWithData (bytes->data(), bytes->size());

        parseFile (file);

        ASSERT_EQ (firmwareList.size(), 1);
        EXPECT_EQ (listed->filename, "X16E1507A-local.bin");
        EXPECT_EQ (listed->expectedSha256[0], 0x11);
        EXPECT_TRUE (versions.empty());
        ASSERT_EQ (log.size(), 1u);
        // The failure is the only log line: there is no Parsing line, and the version callback
        // does not run.
        EXPECT_THAT (log[0], HasSubstr ("could not be read"));
    }
}

// A well-formed document is a catalog only when it names an image or the application's version: a
// sign-in page served with status 200 must not take the place of the last good catalog.
TEST_F (CatalogReader, TakesOnlyADocumentThatNamesAnImageOrTheVersionForACatalog)
{
    const struct
    {
        const char* name;
        juce::String text;
        bool isCatalog;
    } cases[] = {
        { "sign-in page",
          "<html><head><title>Sign in</title></head><body><form action=\"/login\"><input name=\"user\"/>"
          "</form></body></html>",
          false },
        { "empty root", "<TyvoFirmware/>", false },
        { "version in another letter case", "<svg version=\"1.1\"><g/></svg>", false },
        { "a version that is no version", catalogText ({}, "soon"), false },
        { "only elements that are skipped",
          catalogText (element ({ { "Filename", "../X16E1507A.bin" } }) + element ({ { "URL", std::nullopt } }), ""), false },
        { "the version alone", catalogText ({}, "1.0.8"), true },
        { "an image without a version", "<Page>" + image ("X16E1507A", 40, 15, 7, 1) + "</Page>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        firmwareList.clear();
        log.clear();
        versions.clear();
        auto* listed = addEntry (40, 15, 7, 1, "X16E1507A-local.bin");

        // parseCatalog returns whether the document was taken as a catalog. When it was not, the
        // version callback does not run and the single log line says so.
        EXPECT_EQ (parseCatalog (
                       folder.write ("TyvoFirmware.xml", c.text), firmwareList,
                       [this] (const juce::String& version) { versions.push_back (version.toStdString()); },
                       [this] (const juce::String& line) { log.push_back (line.toStdString()); }),
                   c.isCatalog);

        EXPECT_EQ (versions.size(), c.isCatalog ? 1u : 0u);
        ASSERT_FALSE (log.empty());
        EXPECT_EQ (log[0] == "Parsing [TyvoFirmware.xml].", c.isCatalog) << log[0];
        if (! c.isCatalog)
        {
            EXPECT_THAT (log, ElementsAre (HasSubstr ("not a catalog")));
            EXPECT_EQ (listed->filename, "X16E1507A-local.bin");
        }
    }
}

// However many images share a fault, the log gets one line for it.
TEST_F (CatalogReader, LogsOneLineForAllSkippedElementsAndOneForAllBadDigests)
{
    juce::String children;
    // Three elements are refused for their file name. Three images have their digest replaced with
    // text that is no digest.
    for (int i = 0; i < 3; ++i)
        children += element ({ { "Filename", "../X16E150" + std::to_string (i) + "A.bin" } });
    for (int i = 0; i < 3; ++i)
        children += image ("X16E151" + std::to_string (i) + "A", 40, 15, 10 + i, 1).replace (abcSha256, "not a digest");
    parse (catalogText (children));

    ASSERT_EQ (firmwareList.size(), 3);
    // The skip line counts the refused elements and names only the first. The digest line names
    // the first image and counts the rest. Both come after all the Adding lines.
    EXPECT_THAT (log,
                 ElementsAre ("Parsing [TyvoFirmware.xml].", "Adding [X16E1510A.bin]", "Adding [X16E1511A.bin]", "Adding [X16E1512A.bin]",
                              "parseCatalog: skipped 3 elements; the first, element 1 <Firmware>: Filename "
                              "[../X16E1500A.bin] is not a plain .bin file name.",
                              "parseCatalog: SHA256 of [X16E1510A.bin] and 2 other images is not 64 hexadecimal "
                              "digits; these images will fail their check."));
}

// The bound on a catalog's size, in elements below the root: a document one element past it is
// refused within 1 s, and one at the bound is read whole within 2 s (a Debug build needs about
// 50 ms for either), with one log line per image and none besides. A document of 100,000 images
// (about 25 MB) is past the bound in bytes, and refused before it is parsed.
TEST_F (CatalogReader, ReadsUpToTheElementBoundAndRefusesAHugeDocumentQuickly)
{
    // Written directly rather than through element(): a sanitizer build would take half a minute.
    const auto catalogOf = [] (int images)
    {
        // The numbers come from i, so each image has its own key. For example, i = 300 gives
        // FWRevLO 44, FWRevHI 1 and DeviceID 40.
        std::string text = "<TyvoFirmware Version=\"1.0.7\">\r\n";
        char line[400];
        for (int i = 0; i < images; ++i)
        {
            std::snprintf (line, sizeof (line),
                           "<Firmware SHA256=\"%s\" URL=\"X%d.zip\" Date=\"Feb 07, 2018\" Filename=\"X%d.bin\" "
                           "PCBRev=\"1\" FWRevLO=\"%d\" FWRevHI=\"%d\" DeviceID=\"%d\"/>\r\n",
                           abcSha256, i, i, i % 256, (i / 256) % 256, 40 + i / 65536);
            text += line;
        }
        return text + "</TyvoFirmware>\r\n";
    };

    const struct
    {
        int images;
        std::string problem; // empty when the document is read
        juce::uint32 withinMs;
    } cases[] = { { 100000, "larger than", 1000 },
                  { maxCatalogElements + 1, "more than " + std::to_string (maxCatalogElements) + " elements", 1000 },
                  { maxCatalogElements, "", 2000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.images);
        firmwareList.clear();
        log.clear();
        const auto text = catalogOf (c.images);
        const auto file = folder / "TyvoFirmware.xml";
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        const auto started = juce::Time::getMillisecondCounter();
        parseFile (file);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, c.withinMs);

        if (c.problem.empty())
        {
            ASSERT_EQ (firmwareList.size(), c.images);
            EXPECT_EQ (firmwareList.getLast()->filename, "X" + juce::String (c.images - 1) + ".bin");
            // One Adding line per image plus the Parsing line, and nothing else.
            EXPECT_EQ (log.size(), size_t (c.images) + 1);
        }
        else
        {
            // A refused document adds nothing, and its one log line names the bound that was
            // crossed.
            EXPECT_TRUE (firmwareList.isEmpty());
            EXPECT_THAT (log, ElementsAre (HasSubstr (c.problem)));
        }
    }
}
