#pragma once

// Before the installer starts the installed application it makes sure the file at the install path
// is the one it shipped: a regular, executable file with the same bytes. Anything else means the
// update did not land there, and starting it would run an old or foreign program.

enum class InstalledState
{
    ok,
    missing,
    notExecutable,
    differs,
};

// Both are Windows paths.
InstalledState checkInstalledApplication (const char* installedFile, const char* shippedFile);
