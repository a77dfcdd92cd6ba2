/*
 * Compares the installed application with the shipped one, cheapest test first. Both Windows paths
 * are mapped to local paths. The installed file must be a regular file with an execute bit that
 * access() also grants. Only then are the two files read and compared byte for byte.
 */
#include "installer/InstalledApplicationCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/setup/WindowsPaths.h"

namespace
{
bool sameBytes (const std::string& a, const std::string& b)
{
    std::ifstream first (a, std::ios::binary), second (b, std::ios::binary);
    if (! first || ! second)
        return false;
    char bufferA[65536], bufferB[65536];
    // Both files are read in matching 64 KiB blocks. Unequal counts or bytes end the loop as a
    // difference. A zero count ends it as equal only when both streams reached their end, so a
    // read error is not taken for a match.
    for (;;)
    {
        first.read (bufferA, sizeof (bufferA));
        second.read (bufferB, sizeof (bufferB));
        const auto n = first.gcount();
        if (n != second.gcount() || ! std::equal (bufferA, bufferA + n, bufferB))
            return false;
        if (n == 0)
            return first.eof() && second.eof();
    }
}
} // namespace

InstalledState checkInstalledApplication (const char* installedFile, const char* shippedFile)
{
    const auto installed = localPathFor (installedFile), shipped = localPathFor (shippedFile);
    struct stat info
    {
    };
    if (! installed || ::stat (installed->c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return InstalledState::missing;
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || ::access (installed->c_str(), X_OK) != 0)
        return InstalledState::notExecutable;
    if (! shipped || ! sameBytes (*installed, *shipped))
        return InstalledState::differs;
    return InstalledState::ok;
}
