#pragma once

// Real ZIP archives for tests, written by programs other than ours: Info-ZIP's zip, and Python's
// zipfile for the entry names zip will not write (such as "../x").

#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace zips
{
inline bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
}

// The files under their own names (-j); stored instead of deflated with store.
inline bool infoZip (const juce::File& archive, const juce::Array<juce::File>& files, bool store = false)
{
    archive.deleteFile();
    juce::StringArray command { "zip", "-q", "-j", store ? "-0" : "-9", archive.getFullPathName() };
    for (const auto& file : files)
        command.add (file.getFullPathName());
    return run (command);
}

// Entries (name, content) exactly as named, deflated; none gives an empty archive.
inline bool pythonZip (const juce::File& archive, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    archive.deleteFile();
    juce::StringArray command { "python3", "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                "    for name, data in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                "        z.writestr(zipfile.ZipInfo(name), data.encode(), zipfile.ZIP_DEFLATED)\n",
                                archive.getFullPathName() };
    for (const auto& [name, content] : entries)
        command.add (name), command.add (content);
    return run (command);
}

// The archive cut to its first bytes, as a broken transfer leaves it.
inline void truncate (const juce::File& archive, size_t keep)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    bytes.setSize (juce::jmin (keep, bytes.getSize()));
    archive.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace zips
