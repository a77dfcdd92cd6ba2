/*
 * Checks a downloaded firmware archive and writes out only the entry whose name matches the
 * catalog's image, logging every refusal and the number of entries skipped.
 */
#include "app/download/FirmwareArchive.h"

#include "app/download/DownloadSettings.h"

bool isBareFileName (const juce::String& name)
{
    // "fw.bin" passes; "a/fw.bin", "a\\fw.bin" and even "fw..bin" fail, since ".." is refused
    // anywhere in the name.
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && ! name.contains ("..");
}

OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes)
{
    // The bounds are read from the current settings at each call, so tests that change them take
    // effect.
    return openArchive (std::move (bytes), downloadSettings().firmwareMaxBytes, downloadSettings().firmwareMaxEntries);
}

bool extractFirmwareImage (const OpenedArchive& archive, const juce::String& imageName, const juce::File& folder, const ArchiveLog& log)
{
    if (! isBareFileName (imageName))
        return false;
    // A problem found while opening wins; only an archive opened cleanly is checked against the
    // folder and its free space.
    auto problem = archive.problem;
    if (problem.isEmpty())
        problem = archiveProblem (archive.entries, folder, folder.getBytesFreeOnVolume());
    if (problem.isNotEmpty())
    {
        log ("ZIP file refused: " + problem + ".");
        return false;
    }

    bool written = false;
    int found = 0;
    // Every case-insensitive match is extracted, each to the catalog's spelling, so the last match
    // decides what is returned.
    for (int i = 0; i < (int) archive.entries.size(); ++i)
    {
        const auto& name = archive.entries[(size_t) i].name;
        // Archives made on Windows may differ in letter case; the image keeps the catalog's name.
        if (! name.equalsIgnoreCase (imageName))
            continue;
        ++found;
        const auto target = resolvedInside (folder, imageName);
        if (target == juce::File())
            problem = "[" + imageName + "] leads outside its folder";
        else
            problem = extractZipEntry (archive, i, target, kPlainFileMode);
        written = problem.isEmpty();
        if (! written)
            log ("ZIP file refused: " + problem + ".");
    }
    // With three entries and one match, this logs "Skipping 2 other entries".
    const auto skipped = (int) archive.entries.size() - found;
    if (skipped > 0)
        log ("Skipping " + juce::String (skipped) + (skipped == 1 ? " other entry" : " other entries") + " in the ZIP file: only [" +
             imageName + "] is taken.");
    // An archive without entries gets no such line here.
    if (found == 0 && ! archive.entries.empty())
        log ("ZIP file holds no [" + imageName + "].");
    return written;
}
