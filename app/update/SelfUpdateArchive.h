#pragma once

// What an application archive must be before anything in it is started, and its unpacking. The
// catalog carries no digest for this archive, so its form is what can be checked: at least one
// entry, the first exactly "TyvoFirmwareInstall.exe" at the top level and a file, and the check
// every downloaded archive passes (ArchiveCheck.h). The archive is unpacked whole into a temporary
// folder inside the destination and only then moved into it, so a failed unpacking leaves nothing.
// Unpacked files get the permission bits the archive recorded, which the framework drops.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "app/download/ArchiveCheck.h"

inline constexpr const char* kInstallerEntryName = "TyvoFirmwareInstall.exe";

// Empty when the entries may be unpacked into folder, with freeBytes free, and the first started;
// otherwise why not.
juce::String applicationArchiveProblem (const std::vector<ArchiveEntry>& entries, const juce::File& folder, juce::int64 freeBytes);

// The mode of an unpacked file: the recorded permission bits without set-id and sticky bits, or
// 0644 when the archive recorded no Unix file mode.
int unpackedFileMode (uint32_t attributes);

// Unpacks every entry, each file whole and with its mode, into a temporary folder inside folder,
// then moves what it holds into folder; false, with the temporary folder removed, at the first
// entry that fails. The archive must have passed applicationArchiveProblem.
bool unpackApplicationArchive (juce::ZipFile& archive, const juce::File& folder);
