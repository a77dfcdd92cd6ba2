#pragma once

// What an application archive must be before anything in it is started, and its unpacking. The
// catalog carries no digest for this archive, so its form is what can be checked: at least one
// entry, the first exactly "TyvoFirmwareInstall.exe" at the top level, and every entry a file or a
// folder inside the folder it is unpacked into (no absolute name, no "..", no backslash, no link).
// Unpacked files get the permission bits the archive recorded, which the framework drops.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

inline constexpr const char* kInstallerEntryName = "TyvoFirmwareInstall.exe";

struct ApplicationArchiveEntry
{
    juce::String name;
    bool symbolicLink = false;
    uint32_t attributes = 0; // the external attributes: a Unix mode in the upper 16 bits
};

std::vector<ApplicationArchiveEntry> applicationArchiveEntries (juce::ZipFile& archive);

// Empty when the entries may be unpacked and the first started; otherwise why not.
juce::String applicationArchiveProblem (const std::vector<ApplicationArchiveEntry>& entries);

// The mode of an unpacked file: the recorded permission bits without set-id and sticky bits, or
// 0644 when the archive recorded no Unix file mode.
int unpackedFileMode (uint32_t attributes);

// Unpacks every entry into folder in the archive's order, each file whole and with its mode;
// false at the first entry that fails. The archive must have passed applicationArchiveProblem.
bool unpackApplicationArchive (juce::ZipFile& archive, const juce::File& folder);
