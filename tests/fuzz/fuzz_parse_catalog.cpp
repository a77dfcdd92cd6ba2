// Feeds arbitrary bytes to the catalog reader as a downloaded "TyvoFirmware.xml".

#include <cstdint>

#include "app/catalog/CatalogReader.h"
#include "fuzz/FuzzerEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The reader takes a file, as the download leaves one; it is removed when the fuzzer ends.
    static const juce::TemporaryFile catalogFile (".xml");
    const auto& catalog = catalogFile.getFile();
    catalog.replaceWithData (data, size);

    juce::OwnedArray<FirmwareEntry> firmwareList;
    juce::String lastLine;
    const CatalogLog log = [&lastLine] (const juce::String& line) { lastLine = line; };
    const ApplicationVersionCheck check = [] (const juce::String& version) { (void) version.length(); };

    // The second reading takes the update path for every image the first one added.
    parseCatalog (catalog, firmwareList, check, log);
    parseCatalog (catalog, firmwareList, check, log);
    return 0;
}
