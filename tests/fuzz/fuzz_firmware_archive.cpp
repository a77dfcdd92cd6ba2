// Feeds arbitrary bytes to the unpacking of a downloaded firmware archive.

#include <cstdint>

#include "app/download/FirmwareArchive.h"
#include "fuzz/FuzzerEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The folder the image is written to; removed when the fuzzer ends.
    static const struct Folder
    {
        juce::File path = juce::File::createTempFile ("archive");
        Folder()
        {
            path.createDirectory();
        }
        ~Folder()
        {
            path.deleteRecursively();
        }
    } holder;
    const auto& folder = holder.path;

    const auto archive = openArchive (std::make_unique<juce::MemoryInputStream> (data, size, false));
    juce::String lastLine;
    extractFirmwareImage (archive, "X16E1507A.bin", folder, [&lastLine] (const juce::String& line) { lastLine = line; });

    // Only the image may ever appear in the folder.
    for (const auto& found : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (found.getFile().getFileName() != "X16E1507A.bin")
            __builtin_trap();
    return 0;
}
