// Catalog and image files: a catalog of 5,000 images read into the firmware list, and a data folder
// of 200 images of 1 MiB scanned (every file hashed). Expat alone reading the same catalog file is
// the reference for the catalog, the framework's SHA-256 and sha256sum over the same files in the
// same run for the hashing speed.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <juce_cryptography/juce_cryptography.h>

#include <expat.h>

#include "app/catalog/CatalogReader.h"
#include "app/catalog/LocalFirmwareScan.h"

namespace
{
constexpr int catalogImages = 5000;
constexpr int folderImages = 200;
constexpr size_t imageBytes = 1 << 20;

const CatalogLog noLog = [] (const juce::String&) {};

// The files every benchmark reads, made once and removed at exit.
struct Fixture
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tyvo-bench-catalog", "", false);
    juce::File catalog = root.getChildFile ("TyvoFirmware.xml");
    juce::File images = root.getChildFile ("images");

    Fixture()
    {
        images.createDirectory();

        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TyvoFirmware Version=\"1.0.7\">\r\n";
        for (int i = 0; i < catalogImages; ++i)
        {
            const auto stem = "X16E" + juce::String (i % 10000).paddedLeft ('0', 4) + juce::String::charToString ('A' + i / 10000);
            text << "  <Firmware SHA256=\"" << juce::String::repeatedString ("0123456789abcdef", 4) << "\" URL=\"" << stem
                 << ".zip\" Date=\"Feb 07, 2018\"\r\n            Filename=\"" << stem << ".bin\" PCBRev=\"" << (1 + i / 10000)
                 << "\" FWRevLO=\"" << (i % 100) << "\" FWRevHI=\"" << (i / 100) << "\" DeviceID=\"40\"/>\r\n";
        }
        catalog.replaceWithText (text + "</TyvoFirmware>\r\n", false, false, "\r\n");

        juce::Random random (42);
        juce::MemoryBlock content (imageBytes);
        for (int i = 0; i < folderImages; ++i)
        {
            random.fillBitsRandomly (content.getData(), content.getSize());
            // Numbers 0100 to 0299: versions 1.0 to 2.99, one key each.
            images.getChildFile ("VCHD" + juce::String (100 + i).paddedLeft ('0', 4) + "A.bin")
                .replaceWithData (content.getData(), content.getSize());
        }
    }

    ~Fixture()
    {
        root.deleteRecursively();
    }
};

const Fixture& fixture()
{
    static const Fixture files;
    return files;
}

void ParseCatalog5000 (benchmark::State& state)
{
    const auto& files = fixture();
    for (auto _ : state)
    {
        juce::OwnedArray<FirmwareEntry> firmwareList;
        parseCatalog (
            files.catalog, firmwareList, [] (const juce::String&) {}, noLog);
        if (firmwareList.size() != catalogImages)
            state.SkipWithError ("the catalog did not give every image");
    }
    state.SetItemsProcessed (state.iterations() * catalogImages);
    state.SetBytesProcessed (state.iterations() * files.catalog.getSize());
}
BENCHMARK (ParseCatalog5000)->Unit (benchmark::kMillisecond);

// The reference: the same file read and parsed by expat with a handler that only counts elements.
void ExpatAloneSameCatalog (benchmark::State& state)
{
    const auto& files = fixture();
    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        files.catalog.loadFileAsData (bytes);
        int elements = 0;
        auto* parser = XML_ParserCreate ("UTF-8");
        XML_SetUserData (parser, &elements);
        XML_SetStartElementHandler (parser, [] (void* count, const XML_Char*, const XML_Char**) { ++*static_cast<int*> (count); });
        const auto status = XML_Parse (parser, static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()), XML_TRUE);
        XML_ParserFree (parser);
        if (status != XML_STATUS_OK || elements != catalogImages + 1)
            state.SkipWithError ("expat did not read the catalog");
    }
    state.SetItemsProcessed (state.iterations() * catalogImages);
    state.SetBytesProcessed (state.iterations() * files.catalog.getSize());
}
BENCHMARK (ExpatAloneSameCatalog)->Unit (benchmark::kMillisecond);

void ScanDataFolder200x1MiB (benchmark::State& state)
{
    const auto& files = fixture();
    for (auto _ : state)
    {
        juce::OwnedArray<FirmwareEntry> firmwareList;
        scanLocalFirmwareFiles (
            files.images, firmwareList, {}, [] (DeviceRecord*) {}, noLog);
        if (firmwareList.size() != folderImages)
            state.SkipWithError ("the scan did not list every image");
    }
    state.SetItemsProcessed (state.iterations() * folderImages);
    state.SetBytesProcessed (state.iterations() * folderImages * (int64_t) imageBytes);
}
BENCHMARK (ScanDataFolder200x1MiB)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The same 200 files hashed with the framework's own SHA-256, as the scan once did.
void JuceSha256SameFiles (benchmark::State& state)
{
    const auto& files = fixture();
    for (auto _ : state)
        for (const auto& found : juce::RangedDirectoryIterator (files.images, false, "*.bin"))
        {
            juce::FileInputStream input (found.getFile());
            juce::BufferedInputStream buffered (input, 1 << 16);
            benchmark::DoNotOptimize (juce::SHA256 (buffered).getRawData());
        }
    state.SetItemsProcessed (state.iterations() * folderImages);
    state.SetBytesProcessed (state.iterations() * folderImages * (int64_t) imageBytes);
}
BENCHMARK (JuceSha256SameFiles)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The reference: the system's sha256sum hashing the same 200 files.
void Sha256sumSameFiles (benchmark::State& state)
{
    const auto& files = fixture();
    const auto command = "sha256sum " + files.images.getFullPathName().quoted ('\'') + "/*.bin > /dev/null";
    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("sha256sum failed");
    state.SetItemsProcessed (state.iterations() * folderImages);
    state.SetBytesProcessed (state.iterations() * folderImages * (int64_t) imageBytes);
}
// Timed by the clock: the hashing runs in a child process, outside this program's CPU time.
BENCHMARK (Sha256sumSameFiles)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
