#pragma once

// File copying shared by the setup layer's calls: a copy is written in full beside its target
// first, so that the target changes only by a rename, all at once. The files kept beside a target
// on the way ("<target>.tyvo-new-<pid>-..." and "<target>.tyvo-old-<pid>-...") carry the id of the
// process that made them; those of a process that is gone (killed in the middle of a copy) are
// removed by the next copy to the same target.

#include <sys/types.h>

#include <string>

// Creates the folder and its missing parents; 0 or an errno value.
int makeFolders (const std::string& folder);

// The tags of the files kept beside a target.
inline constexpr const char* kNewCopyTag = ".tyvo-new-";
inline constexpr const char* kOldCopyTag = ".tyvo-old-";

// The start of such a file's name for this process: target, tag, process id and "-".
std::string besideName (const std::string& target, const char* tag);

// Removes the files beside target with the given tag that a process no longer running left.
void removeLeftovers (const std::string& target, const char* tag);

// Copies the regular file source into a new file with the given mode in target's folder (created
// when missing), synced to disk; 0 with temp naming it, or an errno value with nothing left behind.
int copyBeside (const std::string& source, const std::string& target, mode_t mode, std::string& temp);
