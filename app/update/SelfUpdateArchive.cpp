#include "app/update/SelfUpdateArchive.h"

#include <sys/stat.h>

#include "app/download/FirmwareArchive.h"

namespace
{
bool staysInside (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return false;
    juce::StringArray parts;
    parts.addTokens (name, "/", "");
    return ! parts.contains ("..");
}
} // namespace

std::vector<ApplicationArchiveEntry> applicationArchiveEntries (juce::ZipFile& archive)
{
    std::vector<ApplicationArchiveEntry> entries;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto* entry = archive.getEntry (i))
            entries.push_back ({ entry->filename, entry->isSymbolicLink, entry->externalFileAttributes });
    return entries;
}

juce::String applicationArchiveProblem (const std::vector<ApplicationArchiveEntry>& entries)
{
    if (entries.empty())
        return "it has no entries";
    if (entries.front().name != kInstallerEntryName || entries.front().symbolicLink)
        return "its first entry [" + entries.front().name + "] is not [" + kInstallerEntryName + "]";
    for (const auto& entry : entries)
    {
        if (! staysInside (entry.name))
            return "entry [" + entry.name + "] lies outside its folder";
        if (entry.symbolicLink)
            return "entry [" + entry.name + "] is a link";
    }
    return {};
}

int unpackedFileMode (uint32_t attributes)
{
    const auto mode = attributes >> 16;
    return (mode & S_IFMT) == S_IFREG ? (int) (mode & 0777) : 0644;
}

bool unpackApplicationArchive (juce::ZipFile& archive, const juce::File& folder)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        if (entry == nullptr)
            return false;
        const auto target = folder.getChildFile (entry->filename);
        if (entry->filename.endsWithChar ('/'))
        {
            if (! target.createDirectory())
                return false;
            continue;
        }
        if (! target.getParentDirectory().createDirectory() || ! extractZipEntry (archive, i, target)
            || ::chmod (target.getFullPathName().toRawUTF8(), (mode_t) unpackedFileMode (entry->externalFileAttributes)) != 0)
            return false;
    }
    return true;
}
