#include "app/update/SelfUpdateArchive.h"

#include <cstdio>

#include <sys/stat.h>

#include "app/download/FirmwareArchive.h"

namespace
{
bool unpackInto (juce::ZipFile& archive, const juce::File& folder)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        const auto target = entry != nullptr ? resolvedInside (folder, entry->filename) : juce::File();
        if (target == juce::File())
            return false;
        if (entry->filename.endsWithChar ('/'))
        {
            if (! target.createDirectory())
                return false;
            continue;
        }
        if (! target.getParentDirectory().createDirectory() || resolvedInside (folder, entry->filename) != target ||
            ! extractZipEntry (archive, i, target) ||
            ::chmod (target.getFullPathName().toRawUTF8(), (mode_t) unpackedFileMode (entry->externalFileAttributes)) != 0)
            return false;
    }
    return true;
}

// Each top-level file or folder renamed into folder, replacing a file of that name in one step.
bool moveInto (const juce::File& unpacked, const juce::File& folder)
{
    for (const auto& item : unpacked.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto target = resolvedInside (folder, item.getFileName());
        if (target == juce::File() || std::rename (item.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;
    }
    return true;
}
} // namespace

juce::String applicationArchiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes)
{
    if (entries.empty())
        return "it has no entries";
    if (entries.front().name != kInstallerEntryName)
        return "its first entry [" + entries.front().name + "] is not [" + kInstallerEntryName + "]";
    if (entries.front().symbolicLink)
        return "its first entry [" + entries.front().name + "] is a link, not a program";
    return archiveProblem (entries, folder, freeBytes);
}

int unpackedFileMode (uint32_t attributes)
{
    const auto mode = attributes >> 16;
    return (mode & S_IFMT) == S_IFREG ? (int) (mode & 0777) : 0644;
}

bool unpackApplicationArchive (juce::ZipFile& archive, const juce::File& folder)
{
    removeUnpackLeftovers (folder);
    const auto unpacked = unpackTemporary (folder);
    const bool done = unpacked.createDirectory() && unpackInto (archive, unpacked) && moveInto (unpacked, folder);
    unpacked.deleteRecursively();
    return done;
}
