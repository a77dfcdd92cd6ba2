#pragma once

// What a downloaded archive must be before anything in it is written, whatever it carries. Its
// directory is first read here as stored, because the framework's reader takes every name for
// valid UTF-8; only then is the framework's reader opened. Every entry must then have a plain name
// (not empty, relative, no "..", "." or empty part, no part starting with "~", no backslash, no
// colon), be no link and name a file no other entry names (letter case aside), and all entries
// together may declare at most kMaxUnpackedBytes and no more than the folder's free space. Where an
// entry lands is decided on its resolved path, every existing link followed, not on its spelling.
// Unpacking writes under names starting with kUnpackPrefix, which no reader of the folder takes
// for an image or an installer; removeUnpackLeftovers clears those an interrupted run left.

#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

// The real archives hold a few MiB.
inline constexpr juce::int64 kMaxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr const char* kUnpackPrefix = ".tyvo-unpack-";

struct ArchiveEntry
{
    juce::String name;
    bool symbolicLink = false;
    uint32_t attributes = 0; // the external attributes: a Unix mode in the upper 16 bits
    juce::int64 size = 0;    // as the directory declares it
};

struct OpenedArchive
{
    std::unique_ptr<juce::ZipFile> zip; // none when problem is set or there were no bytes
    std::vector<ArchiveEntry> entries;
    juce::String problem; // why the directory cannot be trusted, if it cannot
};

// Opens bytes (none: a file that could not be opened) as an archive. Bytes that hold no directory
// give no entries and no problem.
OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes);

// Empty when every entry may be unpacked into folder, which has freeBytes free; otherwise why not.
juce::String archiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes);

// folder joined with a relative name, with every part that exists resolved; File() when that lies
// outside folder's own resolved path or folder cannot be resolved.
juce::File resolvedInside (const juce::File& folder, const juce::String& relativeName);

// A name in folder that nothing uses yet, for a file or folder being unpacked.
juce::File unpackTemporary (const juce::File& folder);

// Deletes whatever an interrupted unpacking left in folder; the names of what it deleted.
juce::StringArray removeUnpackLeftovers (const juce::File& folder);
