/*
 * Unpacks a checked application archive in two stages: unpackInto writes every entry into a fresh
 * temporary folder inside the destination, then AllOrNothingMove carries that folder's contents
 * into the destination, setting aside each file it replaces and restoring it should a later move
 * fail. unpackApplicationArchive runs both stages and removes the temporary folder whatever the
 * outcome. openApplicationArchive and applicationArchiveProblem come first: they bound the
 * archive's size and entry count and demand the installer as its first entry.
 */
#include "app/update/SelfUpdateArchive.h"

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

#include "app/download/DownloadSettings.h"

namespace
{
juce::String unpackInto (const OpenedArchive& archive, const juce::File& folder)
{
    for (int i = 0; i < (int) archive.entries.size(); ++i)
    {
        const auto& entry = archive.entries[(size_t) i];
        // An empty File means the name would lead out of folder.
        const auto target = resolvedInside (folder, entry.name);
        if (target == juce::File())
            return "entry [" + entry.name + "] leads outside its folder";
        // A name ending in '/' is a folder entry: the folder is made and nothing is extracted.
        if (entry.name.endsWithChar ('/'))
        {
            if (! target.createDirectory())
                return "folder [" + entry.name + "] could not be made";
            continue;
        }
        // The target is resolved again once its parent folders exist and must come out the same,
        // so folders made on the way cannot send the file elsewhere.
        if (! target.getParentDirectory().createDirectory() || resolvedInside (folder, entry.name) != target)
            return "the folder of [" + entry.name + "] could not be made";
        if (const auto problem = extractZipEntry (archive, i, target, unpackedFileMode (entry.attributes)); problem.isNotEmpty())
            return problem;
    }
    return {};
}

bool renamed (const juce::File& from, const juce::File& to)
{
    // std::rename returns 0 on success; both the unpacked and the set-aside folders lie inside the
    // destination, so each move stays on one volume.
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

// Moves everything in unpacked into folder, all or nothing. Folders are merged into; a file
// already at a target is first set aside, and put back should a later step fail. Whatever could
// clash (a file where a folder goes, or the reverse) is found before anything moves.
class AllOrNothingMove
{
public:
    AllOrNothingMove (const juce::File& unpackedFolder, const juce::File& destination) :
        unpacked (unpackedFolder), folder (destination), aside (unpackTemporary (destination))
    {
    }

    ~AllOrNothingMove()
    {
        // After a successful run this discards the files that were replaced; after undo it is
        // already empty of them.
        aside.deleteRecursively();
    }

    juce::String run()
    {
        std::vector<Step> plan;
        // The plan is made before anything is created, so a clash found here leaves the
        // destination untouched.
        if (const auto problem = makePlan (plan); problem.isNotEmpty())
            return problem;
        if (! aside.createDirectory())
            return "no room could be made to set files aside";
        for (auto& step : plan)
            if (! perform (step))
            {
                undo();
                return "[" + step.relative + "] could not be moved into place";
            }
        return {};
    }

private:
    struct Step
    {
        juce::String relative;
        juce::File from, to;
        bool isFolder = false;
    };

    juce::String makePlan (std::vector<Step>& plan) const
    {
        for (const auto& item : unpacked.findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            const auto relative = item.getRelativePathFrom (unpacked);
            const auto target = resolvedInside (folder, relative);
            const bool isFolder = item.isDirectory();
            if (target == juce::File())
                return "[" + relative + "] leads outside its folder";
            if (target.exists() && target.isDirectory() != isFolder)
                return "[" + relative + "] would replace a " + (isFolder ? "file" : "folder") + " by a " + (isFolder ? "folder" : "file");
            plan.push_back ({ relative, item, target, isFolder });
        }
        // A folder before what it holds.
        std::sort (plan.begin(), plan.end(), [] (const Step& a, const Step& b) { return a.relative < b.relative; });
        return {};
    }

    bool perform (const Step& step)
    {
        if (step.isFolder)
        {
            if (step.to.isDirectory())
                return true;
            if (! step.to.createDirectory())
                return false;
            done.push_back ({ step.to, {}, {} });
            return true;
        }
        juce::File setAside;
        if (step.to.exists())
        {
            // Only a file step that succeeds adds one to done, so each set-aside name is a new
            // number.
            setAside = aside.getChildFile (juce::String ((int) done.size()));
            if (! renamed (step.to, setAside))
                return false;
        }
        if (! renamed (step.from, step.to))
        {
            // This step is not yet in done, so undo would not restore it: the replaced file goes
            // back here.
            if (setAside != juce::File())
                renamed (setAside, step.to);
            return false;
        }
        done.push_back ({ step.to, step.from, setAside });
        return true;
    }

    // Back as it was: each step undone, the last first.
    void undo()
    {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
        {
            if (it->movedFrom == juce::File())
            {
                it->target.deleteRecursively(); // a folder this move made: only what it moved is in it
                continue;
            }
            if (! renamed (it->target, it->movedFrom))
                it->target.deleteFile();
            if (it->setAside != juce::File())
                renamed (it->setAside, it->target);
        }
        done.clear();
    }

    struct Done
    {
        juce::File target, movedFrom, setAside; // movedFrom none: a folder made
    };

    const juce::File unpacked, folder, aside;
    std::vector<Done> done;
};
} // namespace

OpenedArchive openApplicationArchive (const juce::File& archive)
{
    const auto& settings = downloadSettings();
    return openArchive (archive.createInputStream(), settings.applicationMaxBytes, settings.applicationMaxEntries);
}

juce::String applicationArchiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes)
{
    if (entries.empty())
        return "it has no entries";
    if (entries.front().name != kInstallerEntryName)
        return "its first " + entryLabel (entries.front().name) + " is not [" + kInstallerEntryName + "]";
    if (entries.front().symbolicLink)
        return "its first " + entryLabel (entries.front().name) + " is a link, not a program";
    return archiveProblem (entries, folder, freeBytes);
}

int unpackedFileMode (uint32_t attributes)
{
    // A zip entry keeps the Unix mode in the high 16 bits: 0x81ED0000 gives 0x81ED, a regular file
    // with bits 0755, and the 0777 mask drops set-id and sticky bits.
    const auto mode = attributes >> 16;
    return (mode & S_IFMT) == S_IFREG ? (int) (mode & 0777) : kPlainFileMode;
}

juce::String unpackApplicationArchive (const OpenedArchive& archive, const juce::File& folder)
{
    // Leftovers of an earlier unpacking are removed before a new temporary folder is made.
    removeUnpackLeftovers (folder);
    const auto unpacked = unpackTemporary (folder);
    auto problem = unpacked.createDirectory() ? unpackInto (archive, unpacked) : "no folder could be made to unpack into";
    if (problem.isEmpty())
        problem = AllOrNothingMove (unpacked, folder).run();
    unpacked.deleteRecursively();
    return problem;
}
