#pragma once

// The setup layer's copy queue: copies files to their targets in two steps so that a failure leaves
// every target as it was (SetupApi.h describes the behaviour callers see).

#include <string>
#include <vector>

#include "platform/setup/SetupApi.h"

struct QueuedCopy
{
    std::string sourceFolder; // Windows paths
    std::string sourceName;
    std::string targetFolder;
    std::string targetName;
};

// True when every file was copied or skipped at the callback's word; false with the last error set
// and every target as it was before.
bool commitCopyQueue (const std::vector<QueuedCopy>& copies, PSP_FILE_CALLBACK_A callback, PVOID context);
