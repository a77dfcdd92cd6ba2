// Catalog and image files: a catalog of 5,000 images read into the firmware list, a catalog that
// fills the size bound with one attribute, and a data folder of 200 images of 1 MiB scanned (every
// file hashed). Expat alone reading the same catalog files is the reference for the catalogs, the
// framework's SHA-256 and sha256sum over the same files in the same run for the hashing speed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <juce_cryptography/juce_cryptography.h>

#include <expat.h>

#include "app/catalog/CatalogReader.h"
#include "app/catalog/LocalFirmwareScan.h"
#include "app/download/DownloadSettings.h"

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
    juce::File longAttribute = root.getChildFile ("long-attribute.xml");
    juce::File images = root.getChildFile ("images");

    Fixture()
    {
        images.createDirectory();

        // A stream, not a String: a String grows by what each append needs, so a long one costs
        // quadratic time to build.
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TyvoFirmware Version=\"1.0.7\">\r\n";
        for (int i = 0; i < catalogImages; ++i)
        {
            const auto stem = "X16E" + juce::String (i % 10000).paddedLeft ('0', 4) + juce::String::charToString ('A' + i / 10000);
            text << "  <Firmware SHA256=\"" << juce::String::repeatedString ("0123456789abcdef", 4) << "\" URL=\"" << stem
                 << ".zip\" Date=\"Feb 07, 2018\"\r\n            Filename=\"" << stem << ".bin\" PCBRev=\"" << (1 + i / 10000)
                 << "\" FWRevLO=\"" << (i % 100) << "\" FWRevHI=\"" << (i / 100) << "\" DeviceID=\"40\"/>\r\n";
        }
        text << "</TyvoFirmware>\r\n";
        catalog.replaceWithData (text.getData(), text.getDataSize());

        // One image whose Note fills the document up to the size bound: one token of 4 MiB.
        const std::string head = "<TyvoFirmware Version=\"1.0.7\"><Firmware SHA256=\"" +
                                 juce::String::repeatedString ("0123456789abcdef", 4).toStdString() +
                                 "\" URL=\"X16E1507A.zip\" Filename=\"X16E1507A.bin\" DeviceID=\"40\" Note=\"";
        const std::string tail = "\"/></TyvoFirmware>";
        const auto document = head + std::string ((size_t) downloadSettings().catalogMaxBytes - head.size() - tail.size(), 'a') + tail;
        longAttribute.replaceWithData (document.data(), document.size());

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

// The program's reading of a catalog file that holds images elements below its root.
void readCatalog (benchmark::State& state, const juce::File& file, int images)
{
    for (auto _ : state)
    {
        juce::OwnedArray<FirmwareEntry> firmwareList;
        if (! parseCatalog (
                file, firmwareList, [] (const juce::String&) {}, noLog) ||
            firmwareList.size() != images)
            state.SkipWithError ("the catalog did not give every image");
    }
    state.SetItemsProcessed (state.iterations() * images);
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

// The reference: the same file read and parsed by expat in one call, with a handler that only
// counts elements.
void expatAlone (benchmark::State& state, const juce::File& file, int images)
{
    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        int elements = 0;
        auto* parser = XML_ParserCreate ("UTF-8");
        XML_SetUserData (parser, &elements);
        XML_SetStartElementHandler (parser, [] (void* count, const XML_Char*, const XML_Char**) { ++*static_cast<int*> (count); });
        const auto status = XML_Parse (parser, static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()), XML_TRUE);
        XML_ParserFree (parser);
        if (status != XML_STATUS_OK || elements != images + 1)
            state.SkipWithError ("expat did not read the catalog");
    }
    state.SetItemsProcessed (state.iterations() * images);
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

void ParseCatalog5000 (benchmark::State& state)
{
    readCatalog (state, fixture().catalog, catalogImages);
}
BENCHMARK (ParseCatalog5000)->Unit (benchmark::kMillisecond);

void ExpatAloneSameCatalog (benchmark::State& state)
{
    expatAlone (state, fixture().catalog, catalogImages);
}
BENCHMARK (ExpatAloneSameCatalog)->Unit (benchmark::kMillisecond);

void ParseLongAttributeAtBound (benchmark::State& state)
{
    readCatalog (state, fixture().longAttribute, 1);
}
BENCHMARK (ParseLongAttributeAtBound)->Unit (benchmark::kMillisecond);

void ExpatAloneSameLongAttribute (benchmark::State& state)
{
    expatAlone (state, fixture().longAttribute, 1);
}
BENCHMARK (ExpatAloneSameLongAttribute)->Unit (benchmark::kMillisecond);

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
