#pragma once

// The file-queue callback of the install. A failed copy, rename, delete or backup ends the section
// (and the queue puts every file back); a missing source is looked for again a few times, a short
// pause apart, and then ends it too. Every other notification goes ahead. The context records
// what failed, for the report.

#include <chrono>
#include <string>

#include "platform/setup/SetupApi.h"

struct InstallQueueContext
{
    static constexpr int kMaxSourceRetries = 3;

    std::chrono::milliseconds sourceRetryPause{ 200 };
    int sourceRetries = 0;

    UINT failedNotification = 0; // 0: nothing failed
    std::string failedFile;      // Windows path
    DWORD failedError = 0;
};

// context: an InstallQueueContext, or nullptr (then a missing source ends the section at once).
UINT InstallQueueCallback (PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);
