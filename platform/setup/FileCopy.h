#pragma once

// File copying shared by the setup layer's calls: a copy is written in full beside its target
// first, so that the target changes only by a rename, all at once.

#include <sys/types.h>

#include <string>

// Creates the folder and its missing parents; 0 or an errno value.
int makeFolders (const std::string& folder);

// Copies the regular file source into a new file with the given mode in target's folder (created
// when missing), synced to disk; 0 with temp naming it, or an errno value with nothing left behind.
int copyBeside (const std::string& source, const std::string& target, mode_t mode, std::string& temp);
