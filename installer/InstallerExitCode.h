#pragma once

// The installer's exit codes: one for each way a run can end, so that whoever started it (and its
// log) can tell them apart.

enum InstallerExitCode : int
{
    kInstalledAndStarted = 0,
    kNoCurrentDirectory = 1,
    kNoWindowsDirectory = 2,
    kPathTooLong = 3,
    kInfNotOpened = 4,
    kSectionFailed = 5,
    kInstalledFileUnusable = 6,
    kStartFailed = 7,
    kPreviousNotKept = 8,
    kPreviousNotRestored = 9,
};
