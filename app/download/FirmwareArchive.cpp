#include "app/download/FirmwareArchive.h"

bool isBareFileName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && ! name.contains ("..");
}

bool extractZipEntry (juce::ZipFile& archive, int index, const juce::File& target)
{
    const auto* entry = archive.getEntry (index);
    std::unique_ptr<juce::InputStream> input (archive.createStreamForEntry (index));
    if (entry == nullptr || entry->isSymbolicLink || input == nullptr)
        return false;

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream output (temporary.getFile());
        if (output.failedToOpen())
            return false;
        // Never more than the directory promises, and nothing less: a cut or corrupt entry is refused.
        const auto copied = output.writeFromInputStream (*input, entry->uncompressedSize);
        output.flush();
        if (copied != entry->uncompressedSize || output.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool extractFirmwareImage (juce::ZipFile& archive, const juce::String& imageName, const juce::File& folder,
                           const ArchiveLog& log)
{
    if (! isBareFileName (imageName))
        return false;

    bool written = false;
    bool found = false;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto name = archive.getEntry (i)->filename;
        // Archives made on Windows may differ in letter case; the image keeps the catalog's name.
        if (found || ! name.equalsIgnoreCase (imageName))
        {
            log ("Skipping [" + name + "] in the ZIP file: only [" + imageName + "] is taken.");
            continue;
        }
        found = true;
        written = extractZipEntry (archive, i, folder.getChildFile (imageName));
        if (! written)
            log ("Uncompress of [" + name + "] failed.");
    }
    if (! found && archive.getNumEntries() > 0)
        log ("ZIP file holds no [" + imageName + "].");
    return written;
}
