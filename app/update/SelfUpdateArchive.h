#pragma once

// What an application archive must be before anything in it is started, and its unpacking. The
// catalog carries no digest for this archive, so its form is what can be checked: at least one
// entry, the first exactly "TyvoFirmwareInstall.exe" at the top level and a file, and the check
// every downloaded archive passes (ArchiveCheck.h), each entry's CRC-32 included. The archive is
// unpacked whole into a temporary folder inside the destination and only then moved into it, all
// or nothing: a failed unpacking or move leaves the destination as it was. Folders an earlier
// update left are merged into, their files of the same names replaced. Unpacked files get the
// permission bits the archive recorded, narrowed by the umask, which the framework drops.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "app/download/ArchiveCheck.h"

inline constexpr const char* kInstallerEntryName = "TyvoFirmwareInstall.exe";

// Opens a downloaded application archive, within the bounds of its kind.
OpenedArchive openApplicationArchive (const juce::File& archive);

// Empty when the entries may be unpacked into folder, with freeBytes free, and the first started;
// otherwise why not.
juce::String applicationArchiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes);

// The mode an unpacked file is made with, before the umask: the recorded permission bits without
// set-id and sticky bits, or kPlainFileMode when the archive recorded no Unix file mode.
int unpackedFileMode (uint32_t attributes);

// Unpacks every entry, each file whole and with its mode, into a temporary folder inside folder,
// then moves what it holds into folder, all or nothing. Empty when done; otherwise why not, with
// folder as it was and the temporary folder removed. The archive must have passed
// applicationArchiveProblem.
juce::String unpackApplicationArchive (const OpenedArchive& archive, const juce::File& folder);
