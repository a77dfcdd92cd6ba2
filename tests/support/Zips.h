#pragma once

// Real ZIP archives for tests, written by programs other than ours: Info-ZIP's zip, and Python's
// zipfile for the entry names zip will not write (such as "../x").

#include <string>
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
    juce::StringArray command{ "zip", "-q", "-j", store ? "-0" : "-9", archive.getFullPathName() };
    for (const auto& file : files)
        command.add (file.getFullPathName());
    return run (command);
}

// An entry for pythonZip: a file with its text, Unix mode and comment, or a link whose text is its
// target.
struct Item
{
    juce::String name;
    juce::String content;
    bool link = false;
    int mode = 0755;
    juce::String comment = {};
};

// Empty entries after the items, as many as count, named prefix and their number, each padded
// with "x" to nameBytes (0: not padded): archives of many entries or long names, made without
// passing each on a command line.
struct Fillers
{
    int count = 0;
    juce::String prefix = {};
    int nameBytes = 0;
};

// Fillers named under a chain of folders, so that each name has parts parts.
inline Fillers underChain (int count, int parts)
{
    juce::String chain;
    for (int i = 0; i < parts - 1; ++i)
        chain += "folder" + juce::String (i).paddedLeft ('0', 2) + "/";
    return { count, chain };
}

// Fillers of the longest name a record holds, as many as fit within maxBytes and, beside `items`
// small entries, within maxEntries.
inline Fillers longestNames (juce::int64 maxBytes, int maxEntries, int items)
{
    constexpr int longest = 65535;
    return { (int) juce::jmin ((juce::int64) maxEntries - items, (maxBytes - 65536) / (2 * longest + 100)), "n", longest };
}

struct Archive
{
    juce::File file;
    std::vector<Item> items;
    Fillers fillers = {};
    juce::int64 sizeBytes = 0; // when set, a last stored entry "padding.bin" makes the archive this size
};

// Each archive with its entries exactly as named, deflated (none gives an empty archive), all made
// by one run of Python.
inline bool pythonZips (const std::vector<Archive>& archives)
{
    juce::StringArray command{ "python3", "-c",
                               "import os, sys, zipfile\n"
                               "def make(path, items, fillers, padding):\n"
                               "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "        for kind, mode, name, data, comment in items:\n"
                               "            info = zipfile.ZipInfo(name)\n"
                               "            info.create_system = 3\n"
                               "            info.external_attr = (0o120777 if kind == 'l' else 0o100000 | mode) << 16\n"
                               "            info.comment = comment.encode()\n"
                               "            z.writestr(info, data.encode(), zipfile.ZIP_DEFLATED)\n"
                               "        count, prefix, width = fillers\n"
                               "        for i in range(count):\n"
                               "            z.writestr((prefix + str(i)).ljust(width, 'x'), b'', zipfile.ZIP_DEFLATED)\n"
                               "        if padding is not None:\n"
                               "            z.writestr('padding.bin', bytes(padding), zipfile.ZIP_STORED)\n"
                               "args = iter(sys.argv[1:])\n"
                               "for path in args:\n"
                               "    items = [(next(args), int(next(args)), next(args)[1:], next(args)[1:], next(args)[1:])\n"
                               "             for _ in range(int(next(args)))]\n"
                               "    fillers = (int(next(args)), next(args)[1:], int(next(args)))\n"
                               "    size = int(next(args))\n"
                               "    make(path, items, fillers, 0 if size else None)\n"
                               "    if size:\n"
                               "        make(path, items, fillers, size - os.path.getsize(path))\n" };
    for (const auto& archive : archives)
    {
        archive.file.deleteFile();
        command.add (archive.file.getFullPathName());
        command.add (juce::String ((int) archive.items.size()));
        // Each text after a "=": the child process drops empty arguments.
        for (const auto& item : archive.items)
            command.add (item.link ? "l" : "f"), command.add (juce::String (item.mode)), command.add ("=" + item.name),
                command.add ("=" + item.content), command.add ("=" + item.comment);
        command.add (juce::String (archive.fillers.count));
        command.add ("=" + archive.fillers.prefix);
        command.add (juce::String (archive.fillers.nameBytes));
        command.add (juce::String (archive.sizeBytes));
    }
    return run (command);
}

inline bool pythonZip (const juce::File& archive, const std::vector<Item>& items)
{
    return pythonZips ({ { archive, items } });
}

// Every occurrence of from (in the entries' local headers and the directory) replaced by bytes of
// the same length: names no archiver writes, such as invalid UTF-8.
inline void replaceBytes (const juce::File& archive, const std::string& from, const std::string& to)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    std::string data (static_cast<const char*> (bytes.getData()), bytes.getSize());
    for (auto at = data.find (from); at != std::string::npos; at = data.find (from, at + to.size()))
        data.replace (at, from.size(), to);
    archive.replaceWithData (data.data(), data.size());
}

// The archive cut to its first bytes, as a broken transfer leaves it.
inline void truncate (const juce::File& archive, size_t keep)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    bytes.setSize (juce::jmin (keep, bytes.getSize()));
    archive.replaceWithData (bytes.getData(), bytes.getSize());
}
// A field of the central-directory entry at index (its offset in the entry, its width in bytes)
// made to hold value, whatever the entry holds, as a corrupt or hostile archive may.
inline void setDirectoryField (const juce::File& archive, int index, size_t offset, int width, uint32_t value)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    auto* data = static_cast<uint8_t*> (bytes.getData());
    for (size_t i = 0; i + 46 <= bytes.getSize(); ++i)
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2 && index-- == 0)
        {
            for (int b = 0; b < width; ++b)
                data[i + offset + (size_t) b] = static_cast<uint8_t> (value >> (8 * b)); // little-endian
            break;
        }
    archive.replaceWithData (bytes.getData(), bytes.getSize());
}

inline void declareSize (const juce::File& archive, int index, uint32_t size)
{
    setDirectoryField (archive, index, 24, 4, size);
}

inline void declareCrc32 (const juce::File& archive, int index, uint32_t crc)
{
    setDirectoryField (archive, index, 16, 4, crc);
}

// The entry flagged as encrypted (bit 0 of its flags), its bytes left as they are.
inline void flagEncrypted (const juce::File& archive, int index, uint16_t otherFlags = 0)
{
    setDirectoryField (archive, index, 8, 2, otherFlags | 1u);
}

// An archive of size bytes that is all holes but for an end record at its end, whose directory
// starts at the first byte: a reader that trusts it reads all of it. It takes no room on disk.
inline bool sparseArchive (const juce::File& archive, juce::int64 size)
{
    archive.deleteFile();
    juce::FileOutputStream out (archive);
    if (out.failedToOpen() || ! out.setPosition (size - 22))
        return false;
    const uint8_t endRecord[22] = { 'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    return out.write (endRecord, sizeof (endRecord)) && (out.flush(), ! out.getStatus().failed());
}

// The first entry made to promise 1024 bytes more than its data holds: a reader that trusts the
// directory gets a short entry.
inline void overstateFirstEntrySize (const juce::File& archive)
{
    juce::int64 size = 0;
    {
        juce::ZipFile zip (archive);
        if (zip.getNumEntries() > 0)
            size = zip.getEntry (0)->uncompressedSize;
    }
    declareSize (archive, 0, (uint32_t) size + 1024);
}
} // namespace zips
