#include "app/catalog/CatalogReader.h"

#include <cstring>
#include <vector>

#include "app/catalog/CatalogXml.h"
#include "app/catalog/DecimalText.h"
#include "app/download/DownloadSettings.h"
#include "app/update/SelfUpdateVersion.h"

namespace
{
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// False, with the unmatchable digest, unless text is exactly 64 hexadecimal digits.
bool decodeSha256 (const char* text, std::array<uint8_t, 32>& digest)
{
    digest = unmatchableSha256;
    if (std::strlen (text) != 64)
        return false;

    std::array<uint8_t, 32> decoded{};
    for (auto& byte : decoded)
    {
        const int high = hexValue (*text++);
        const int low = hexValue (*text++);
        if (high < 0 || low < 0)
            return false;
        byte = static_cast<uint8_t> (16 * high + low);
    }
    digest = decoded;
    return true;
}

// The catalog's names are later joined to the data folder to write, unpack and delete files, so
// only a name of that folder itself with the expected extension is taken: no separator, and no
// leading "~" that a shell would read as a home folder. Whatever the writer writes passes.
bool isPlainFileName (const juce::String& name, const char* extension)
{
    return name.length() > static_cast<int> (std::strlen (extension)) && name.endsWithIgnoreCase (extension) &&
           ! name.containsChar (juce::File::getSeparatorChar()) && ! name.startsWithChar ('~');
}

struct CatalogElement
{
    uint8_t deviceId = 0, fwRevHi = 0, fwRevLo = 0, pcbRev = 0;
    juce::String filename, date, url;
    std::array<uint8_t, 32> expectedSha256{};
    bool sha256Valid = false;
};

juce::String attributeText (const char* const* attributes, const char* name)
{
    const auto* value = findCatalogAttribute (attributes, name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// A missing attribute reads 0; a value outside 0-255 is refused rather than cut to its low byte,
// which would name another device or version.
bool readByteAttribute (const char* const* attributes, const char* name, uint8_t& value, juce::String& problem)
{
    const auto* text = findCatalogAttribute (attributes, name);
    const auto number = text != nullptr ? leadingDecimal (juce::CharPointer_UTF8 (text)) : 0;
    if (number < 0 || number > 255)
    {
        problem = juce::String (name) + " [" + juce::String::fromUTF8 (text) + "] is not a number from 0 to 255";
        return false;
    }
    value = static_cast<uint8_t> (number);
    return true;
}

bool readElement (const char* const* attributes, CatalogElement& read, juce::String& problem)
{
    if (! readByteAttribute (attributes, "DeviceID", read.deviceId, problem) ||
        ! readByteAttribute (attributes, "FWRevHI", read.fwRevHi, problem) ||
        ! readByteAttribute (attributes, "FWRevLO", read.fwRevLo, problem) ||
        ! readByteAttribute (attributes, "PCBRev", read.pcbRev, problem))
        return false;

    read.filename = attributeText (attributes, "Filename");
    read.date = attributeText (attributes, "Date");
    read.url = attributeText (attributes, "URL");
    if (! isPlainFileName (read.filename, ".bin"))
    {
        problem = "Filename [" + read.filename + "] is not a plain .bin file name";
        return false;
    }
    if (! isPlainFileName (read.url, ".zip"))
    {
        problem = "URL [" + read.url + "] is not a plain .zip file name";
        return false;
    }

    const auto* sha256 = findCatalogAttribute (attributes, "SHA256");
    read.sha256Valid = decodeSha256 (sha256 != nullptr ? sha256 : "", read.expectedSha256);
    return true;
}

// What a catalog document holds, read in full before any of it is used: whether it is a catalog at
// all is known only at its end.
class CatalogContents final : public CatalogXmlHandler
{
public:
    bool element (int depth, const char* tag, const char* const* attributes, juce::String& problem) override
    {
        if (depth == 1)
        {
            version = attributeText (attributes, "Version");
            return true;
        }
        if (++elementsBelowRoot > maxCatalogElements)
        {
            problem = "more than " + juce::String (maxCatalogElements) + " elements";
            return false;
        }
        if (depth > 2)
            return true;

        ++position;
        CatalogElement read;
        juce::String skipReason;
        if (readElement (attributes, read, skipReason))
            images.push_back (std::move (read));
        else if (++skipped == 1)
            firstSkipped = "element " + juce::String (position) + " <" + juce::String::fromUTF8 (tag) + ">: " + skipReason;
        return true;
    }

    // A sign-in or error page can be well-formed XML too; only what names an image or the
    // application's version is taken for a catalog.
    bool isCatalog() const
    {
        return ! images.empty() || applicationVersionValue (version).has_value();
    }

    juce::String version;
    std::vector<CatalogElement> images;
    int skipped = 0;
    juce::String firstSkipped;

private:
    int elementsBelowRoot = 0;
    int position = 0;
};

// One line for all the images of a catalog that share a fault, however many there are.
void logSummary (const CatalogLog& log, int count, const juce::String& oneLine, const juce::String& manyLines)
{
    if (count == 1)
        log (oneLine);
    else if (count > 1)
        log (manyLines);
}
} // namespace

bool parseCatalog (const juce::File& catalog, juce::OwnedArray<FirmwareEntry>& firmwareList,
                   const ApplicationVersionCheck& checkApplicationVersion, const CatalogLog& log)
{
    const auto refuse = [&] (const juce::String& why)
    {
        log ("Catalog [" + catalog.getFullPathName() + "] could not be read (" + why + "); the firmware list is unchanged.");
        return false;
    };

    juce::FileInputStream input (catalog);
    if (input.failedToOpen())
        return refuse ("cannot open the file");

    // Checked again on what is read: the file may grow after its size was taken.
    const auto maxBytes = downloadSettings().catalogMaxBytes;
    const auto tooLarge = "larger than " + juce::String (maxBytes) + " bytes: not a catalog";
    if (input.getTotalLength() > maxBytes)
        return refuse (tooLarge);
    juce::MemoryBlock bytes;
    input.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maxBytes + 1));
    if (static_cast<juce::int64> (bytes.getSize()) > maxBytes)
        return refuse (tooLarge);

    CatalogContents contents;
    juce::String error;
    if (! readCatalogXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), contents, error))
        return refuse ("not well-formed XML: " + error);
    if (! contents.isCatalog())
        return refuse ("no image and no application version: not a catalog");

    log ("Parsing [TyvoFirmware.xml].");
    checkApplicationVersion (contents.version);

    FirmwareIndex index (firmwareList);
    int badDigests = 0;
    juce::String firstBadDigest;
    for (auto& read : contents.images)
    {
        auto* entry = index.find (read.deviceId, read.fwRevHi, read.fwRevLo, read.pcbRev);
        const bool isNew = (entry == nullptr);
        if (isNew)
        {
            entry = new FirmwareEntry();
            entry->deviceId = read.deviceId;
            entry->fwRevHi = read.fwRevHi;
            entry->fwRevLo = read.fwRevLo;
            entry->pcbRev = read.pcbRev;
            entry->downloaded = false;
        }
        entry->filename = std::move (read.filename);
        entry->date = std::move (read.date);
        entry->url = std::move (read.url);
        entry->expectedSha256 = read.expectedSha256;

        log ((isNew ? "Adding [" : "Updating [") + entry->filename + "]");
        if (isNew)
        {
            firmwareList.add (entry);
            index.add (entry);
        }
        if (! read.sha256Valid && ++badDigests == 1)
            firstBadDigest = entry->filename;
    }

    logSummary (log, contents.skipped, "parseCatalog: skipped " + contents.firstSkipped + ".",
                "parseCatalog: skipped " + juce::String (contents.skipped) + " elements; the first, " + contents.firstSkipped + ".");
    logSummary (log, badDigests,
                "parseCatalog: SHA256 of [" + firstBadDigest + "] is not 64 hexadecimal digits; the image will fail its check.",
                "parseCatalog: SHA256 of [" + firstBadDigest + "] and " + juce::String (badDigests - 1) +
                    " other images is not 64 hexadecimal digits; these images will fail their check.");
    return true;
}
