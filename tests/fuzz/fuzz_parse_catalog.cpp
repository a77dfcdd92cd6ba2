// Feeds arbitrary bytes to the catalog reader as a downloaded "TyvoFirmware.xml". The catalog's size
// bound is shrunk to 4 KiB, so that inputs of the fuzzer's usual lengths reach both sides of it; the
// seeds hold a long attribute that fills a document up to the bound and one byte past it.

#include <cstdint>

#include "app/catalog/CatalogReader.h"
#include "app/download/DownloadSettings.h"
#include "fuzz/FuzzerEntryPoints.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto settings = downloadSettings();
    settings.catalogMaxBytes = 4096;
    setDownloadSettings (settings);
    return 0;
}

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
