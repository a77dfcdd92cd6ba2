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
// The first central-directory entry made to promise more bytes than its data holds, as a corrupt
// archive may: a reader that trusts the directory gets a short entry.
inline void overstateFirstEntrySize (const juce::File& archive)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    auto* data = static_cast<uint8_t*> (bytes.getData());
    for (size_t i = 0; i + 46 <= bytes.getSize(); ++i)
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2)
        {
            data[i + 25] = static_cast<uint8_t> (data[i + 25] + 4); // + 1024 bytes, little-endian at +24
            break;
        }
    archive.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace zips
