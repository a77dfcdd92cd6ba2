/*
 * Checks writeCatalogXml against three folder states and against the readers of the same catalog.
 * Each test builds its images in a TempFolder and writes the catalog. It then inspects the result
 * either directly with juce::parseXML, or by reading it back with parseCatalog and comparing it
 * with scanLocalFirmwareFiles run on the same folder. The last test can instead run on a catalog
 * and a folder named by environment variables, so an end-to-end run can reuse it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/catalog/CatalogReader.h"
#include "app/catalog/CatalogWriter.h"
#include "app/catalog/LocalFirmwareScan.h"
#include "support/TempFolder.h"

namespace
{
// Log sink that drops every line, for calls whose logging is not under test.
const CatalogLog ignoreLog = [] (const juce::String&) {};

juce::String environment (const char* name)
{
    // An unset variable gives an empty String, which the last test takes as the sign to build its
    // own fixture.
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}
} // namespace

TEST (CatalogWriter, WritesOneElementPerImage)
{
    TempFolder images;
    // juce::Time counts months from zero, so month 1, day 7 is the expected Feb 07, 2018. At 00:30
    // in the fixed UTC+9:30 test zone the UTC date is still Feb 06, so this also checks that the
    // date is taken as local.
    images.write ("X16E1507A.bin", "abc").setLastModificationTime (juce::Time (2018, 1, 7, 0, 30));
    // README.bin has a name that does not parse and the other file is not .bin, so neither is
    // expected, which leaves exactly one element.
    images.write ("README.bin", "not an image");
    images.write ("VCHD1500A.txt", "not an image");
    const auto output = images / "TyvoFirmware.xml";

    writeCatalogXml (images.file(), output, "1.0.7");

    const auto root = juce::parseXML (output);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "TyvoFirmware");
    EXPECT_EQ (root->getStringAttribute ("Version"), "1.0.7");
    ASSERT_EQ (root->getNumChildElements(), 1);
    const auto* element = root->getChildElement (0);
    EXPECT_EQ (element->getTagName(), "Firmware");
    // Attributes are compared in order. The name X16E1507A gives DeviceID 40, the number 1507
    // split into 15 and 7, and PCB letter A as 1. The URL is the stem plus .zip, and SHA256 is a
    // fixed digest of the three bytes written.
    const juce::StringArray expected{ "SHA256",   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                                      "URL",      "X16E1507A.zip",
                                      "Date",     "Feb 07, 2018",
                                      "Filename", "X16E1507A.bin",
                                      "PCBRev",   "1",
                                      "FWRevLO",  "7",
                                      "FWRevHI",  "15",
                                      "DeviceID", "40" };
    ASSERT_EQ (element->getNumAttributes() * 2, expected.size());
    for (int i = 0; i < element->getNumAttributes(); ++i)
    {
        EXPECT_EQ (element->getAttributeName (i), expected[2 * i]);
        EXPECT_EQ (element->getAttributeValue (i), expected[2 * i + 1]);
    }
}

TEST (CatalogWriter, WritesAnEmptyCatalogForAMissingFolder)
{
    TempFolder output;
    // A folder that does not exist still yields a catalog with its Version attribute and no
    // children.
    writeCatalogXml (output / "missing", output / "TyvoFirmware.xml", "1.0.7");

    const auto root = juce::parseXML (output / "TyvoFirmware.xml");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("Version"), "1.0.7");
    EXPECT_EQ (root->getNumChildElements(), 0);
}

TEST (CatalogWriter, SaysNothingWhenTheOutputCannotBeWritten)
{
    TempFolder images;
    images.write ("X16E1507A.bin", "abc");
    // The output's parent folder is never created, so writing must fail without leaving the file
    // behind.
    const auto output = (images / "missing").getChildFile ("TyvoFirmware.xml");

    writeCatalogXml (images.file(), output, "1.0.7");

    EXPECT_FALSE (output.exists());
}

// Run on its own fixture, or by the end-to-end test of "CREATEXML" on the catalog the application
// wrote (TYVO_WRITTEN_CATALOG) and its image folder (TYVO_WRITTEN_IMAGES).
TEST (CatalogWriter, ReadsBackAsTheImagesOfItsFolder)
{
    TempFolder fixture;
    auto catalog = juce::File (environment ("TYVO_WRITTEN_CATALOG"));
    auto images = juce::File (environment ("TYVO_WRITTEN_IMAGES"));
    // Only when no written catalog is given does the test build its own image folder and write the
    // catalog itself.
    if (environment ("TYVO_WRITTEN_CATALOG").isEmpty())
    {
        images = fixture / "images";
        images.createDirectory();
        // Any name the local scan takes, also one with two points or a backslash.
        const char* names[] = { "X16E1507A.bin",  "TALU0203NC.bin",     "VCUS_1_05.bin",           "OLF027A.bin",   "VCDN-0102B.bin",
                                "X16E1507B..bin", "X16E1508A\\old.bin", "VCHD1500A &\xc3\xa9.bin", "VCHD1400A~.bin" };
        for (const auto* name : names)
            images.getChildFile (juce::String::fromUTF8 (name)).replaceWithText (juce::String ("image ") + name);
        catalog = fixture / "TyvoFirmware.xml";
        writeCatalogXml (images, catalog, "1.0.7");
    }

    juce::OwnedArray<FirmwareEntry> fromCatalog, fromFolder;
    parseCatalog (
        catalog, fromCatalog, [] (const juce::String&) {}, ignoreLog);
    scanLocalFirmwareFiles (
        images, fromFolder, {}, [] (DeviceRecord*) {}, ignoreLog);

    ASSERT_GT (fromFolder.size(), 0);
    ASSERT_EQ (fromCatalog.size(), fromFolder.size());
    for (const auto* scanned : fromFolder)
    {
        SCOPED_TRACE (scanned->filename);
        // Entries are matched by device, major, minor and PCB revision. The fixture's names all
        // give different keys, so each scanned image has exactly one counterpart to find.
        const auto* read = findFirmwareEntry (fromCatalog, scanned->deviceId, scanned->fwRevHi, scanned->fwRevLo, scanned->pcbRev);
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->filename, scanned->filename);
        EXPECT_EQ (read->date, scanned->date);
        // The URL is the filename up to its last point plus .zip, so X16E1507B..bin expects
        // X16E1507B..zip.
        EXPECT_EQ (read->url, scanned->filename.upToLastOccurrenceOf (".", false, false) + ".zip");
        EXPECT_EQ (read->expectedSha256, scanned->expectedSha256);
    }
}
