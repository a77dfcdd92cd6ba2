#pragma once

// What a downloaded archive must be before anything in it is written, whatever it carries. Its
// size and the number of its entries are checked first, against the bounds its caller gives, so
// that no more than that is ever read or held. Its directory is then read here as stored, entry by
// entry, each name checked for its bounds and characters as it is read, because the framework's
// reader takes every name for valid UTF-8 and keeps no checksum; only then is the framework's
// reader opened. Every entry must then have a plain name (printable UTF-8, not empty, relative, no "..",
// "." or empty part, no part starting with "~", no backslash, no colon, and within the length and
// depth bounds below), be neither a link nor encrypted and name a file no other entry names
// (letter case aside), and all entries together may declare at most kMaxUnpackedBytes and no more
// than the folder's free space. Where an entry lands is decided on its resolved path, every
// existing link followed, not on its spelling. An entry is written only whole, its length and
// CRC-32 those the directory records. Unpacking writes under names starting with kUnpackPrefix,
// which no reader of the folder takes for an image or an installer; removeUnpackLeftovers clears
// those an interrupted run left.

#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

// The real archives hold a few MiB.
inline constexpr juce::int64 kMaxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr const char* kUnpackPrefix = ".tyvo-unpack-";

// The real archives hold a few files at their top level. A name past these bounds cannot be
// unpacked everywhere (255 bytes is the longest file name most file systems take), and a deep
// one costs a step per part wherever its folders are made.
inline constexpr int kMaxEntryPartBytes = 255;
inline constexpr int kMaxEntryNameBytes = 1024;
inline constexpr int kMaxEntryNameDepth = 16;

// The mode of a file the archive gives none for; the process's umask narrows it, as any mode.
inline constexpr int kPlainFileMode = 0644;

struct ArchiveEntry
{
    juce::String name;
    bool symbolicLink = false;
    uint32_t attributes = 0; // the external attributes: a Unix mode in the upper 16 bits
    juce::int64 size = 0;    // as the directory declares it
    uint32_t crc32 = 0;      // as the directory records it
    bool encrypted = false;
};

struct OpenedArchive
{
    std::unique_ptr<juce::ZipFile> zip; // none when problem is set or there were no bytes
    std::vector<ArchiveEntry> entries;
    juce::String problem; // why the archive cannot be trusted, if it cannot
};

// Opens bytes (none: a file that could not be opened) as an archive of at most maxBytes and
// maxEntries; larger ones are refused before anything is read, more entries before any entry is.
// Bytes that hold no directory give no entries and no problem.
OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes, juce::int64 maxBytes, int maxEntries);

// "entry [name]" for the log, a long name cut short.
juce::String entryLabel (const juce::String& name);

// Empty when every entry may be unpacked into folder, which has freeBytes free; otherwise why not.
juce::String archiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes);

// folder joined with a relative name, with every part that exists resolved; File() when that lies
// outside folder's own resolved path or folder cannot be resolved.
juce::File resolvedInside (const juce::File& folder, const juce::String& relativeName);

// A name in folder that nothing uses yet, for a file or folder being unpacked.
juce::File unpackTemporary (const juce::File& folder);

// Writes entry index whole to target with mode (narrowed by the umask): a temporary file beside
// it first, renamed over it only once its length and CRC-32 are those the directory records. Empty
// when written; otherwise why not (a link, or an entry that cannot be read or written whole or
// reads otherwise), and nothing is left.
juce::String extractZipEntry (const OpenedArchive& archive, int index, const juce::File& target, int mode);

// Deletes whatever an interrupted unpacking left in folder; the names of what it deleted.
juce::StringArray removeUnpackLeftovers (const juce::File& folder);
