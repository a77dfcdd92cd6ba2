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

    // Not the framework's temporary name, which keeps the target's extension: a half-written
    // image would then be listed as an image.
    const auto temporary = unpackTemporary (target.getParentDirectory());
    bool whole = false;
    {
        juce::FileOutputStream output (temporary);
        if (output.failedToOpen())
            return false;
        // Never more than the directory promises, and nothing less: a cut or corrupt entry is refused.
        const auto copied = output.writeFromInputStream (*input, entry->uncompressedSize);
        output.flush();
        whole = copied == entry->uncompressedSize && ! output.getStatus().failed();
    }
    if (whole && temporary.replaceFileIn (target))
        return true;
    temporary.deleteFile();
    return false;
}

bool extractFirmwareImage (const OpenedArchive& archive, const juce::String& imageName, const juce::File& folder, const ArchiveLog& log)
{
    if (! isBareFileName (imageName))
        return false;
    auto problem = archive.problem;
    if (problem.isEmpty())
        problem = archiveProblem (archive.entries, folder, folder.getBytesFreeOnVolume());
    if (problem.isNotEmpty())
    {
        log ("ZIP file refused: " + problem + ".");
        return false;
    }

    bool written = false;
    bool found = false;
    for (int i = 0; i < (int) archive.entries.size(); ++i)
    {
        const auto& name = archive.entries[(size_t) i].name;
        // Archives made on Windows may differ in letter case; the image keeps the catalog's name.
        if (! name.equalsIgnoreCase (imageName))
        {
            log ("Skipping [" + name + "] in the ZIP file: only [" + imageName + "] is taken.");
            continue;
        }
        found = true;
        const auto target = resolvedInside (folder, imageName);
        written = target != juce::File() && extractZipEntry (*archive.zip, i, target);
        if (! written)
            log ("Uncompress of [" + name + "] failed.");
    }
    if (! found && ! archive.entries.empty())
        log ("ZIP file holds no [" + imageName + "].");
    return written;
}
