#include "app/catalog/CatalogReader.h"

#include "app/catalog/CatalogXml.h"
#include "app/catalog/DecimalText.h"

namespace
{
int hexValue (juce::juce_wchar c)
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
bool decodeSha256 (const juce::String& text, std::array<uint8_t, 32>& digest)
{
    digest = unmatchableSha256;
    if (text.length() != 64)
        return false;

    std::array<uint8_t, 32> decoded {};
    auto p = text.getCharPointer();
    for (auto& byte : decoded)
    {
        const int high = hexValue (p.getAndAdvance());
        const int low = hexValue (p.getAndAdvance());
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
bool isPlainFileName (const juce::String& name, const juce::String& extension)
{
    return name.length() > extension.length() && name.endsWithIgnoreCase (extension)
           && ! name.containsChar (juce::File::getSeparatorChar()) && ! name.startsWithChar ('~');
}

struct CatalogElement
{
    uint8_t deviceId = 0, fwRevHi = 0, fwRevLo = 0, pcbRev = 0;
    juce::String filename, date, url;
    std::array<uint8_t, 32> expectedSha256 {};
    bool sha256Valid = false;
};

// A missing attribute reads 0; a value outside 0-255 is refused rather than cut to its low byte,
// which would name another device or version.
bool readByteAttribute (const CatalogXmlElement& element, const char* name, uint8_t& value, juce::String& problem)
{
    const auto text = element.attribute (name);
    const auto number = leadingDecimal (text.getCharPointer());
    if (number < 0 || number > 255)
    {
        problem = juce::String (name) + " [" + text + "] is not a number from 0 to 255";
        return false;
    }
    value = static_cast<uint8_t> (number);
    return true;
}

bool readDocument (const juce::File& catalog, CatalogXmlDocument& document, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! catalog.loadFileAsData (bytes))
    {
        error = "cannot open the file";
        return false;
    }

    if (! readCatalogXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), document, error))
    {
        error = "not well-formed XML: " + error;
        return false;
    }
    return true;
}

bool readElement (const CatalogXmlElement& element, CatalogElement& read, juce::String& problem)
{
    if (! readByteAttribute (element, "DeviceID", read.deviceId, problem)
        || ! readByteAttribute (element, "FWRevHI", read.fwRevHi, problem)
        || ! readByteAttribute (element, "FWRevLO", read.fwRevLo, problem)
        || ! readByteAttribute (element, "PCBRev", read.pcbRev, problem))
        return false;

    read.filename = element.attribute ("Filename");
    read.date = element.attribute ("Date");
    read.url = element.attribute ("URL");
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

    read.sha256Valid = decodeSha256 (element.attribute ("SHA256"), read.expectedSha256);
    return true;
}
} // namespace

bool parseCatalog (const juce::File& catalog, juce::OwnedArray<FirmwareEntry>& firmwareList,
                   const ApplicationVersionCheck& checkApplicationVersion, const CatalogLog& log)
{
    juce::String error;
    CatalogXmlDocument document;
    if (! readDocument (catalog, document, error))
    {
        log ("Catalog [" + catalog.getFullPathName() + "] could not be read (" + error
             + "); the firmware list is unchanged.");
        return false;
    }

    log ("Parsing [TyvoFirmware.xml].");
    checkApplicationVersion (document.root.attribute ("Version"));

    int position = 0;
    for (const auto& element : document.children)
    {
        ++position;

        CatalogElement read;
        juce::String problem;
        if (! readElement (element, read, problem))
        {
            log ("parseCatalog: skipped element " + juce::String (position) + " <" + element.tag + ">: " + problem
                 + ".");
            continue;
        }

        auto* entry = findFirmwareEntry (firmwareList, read.deviceId, read.fwRevHi, read.fwRevLo, read.pcbRev);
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
        entry->filename = read.filename;
        entry->date = read.date;
        entry->url = read.url;
        entry->expectedSha256 = read.expectedSha256;

        log ((isNew ? "Adding [" : "Updating [") + entry->filename + "]");
        if (isNew)
            firmwareList.add (entry);
        if (! read.sha256Valid)
            log ("parseCatalog: SHA256 of [" + entry->filename
                 + "] is not 64 hexadecimal digits; the image will fail its check.");
    }
    return true;
}
