// Feeds arbitrary bytes to the setup layer as "TyvoFirmware.inf": the INF reader, then the install of
// its "DefaultInstall" section with a callback that skips every copy, so nothing is written. The
// property: every file the section would write lies inside the Program Files folder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/setup/InfFile.h"
#include "platform/setup/SetupApi.h"
#include "platform/setup/WindowsPaths.h"
#include "fuzz/FuzzerEntryPoints.h"

namespace
{
std::string programFiles; // the Linux folder every target must lie in, with its trailing "/"
std::string infFile;      // the Linux file behind "C:\TyvoFirmware.inf"

UINT skipEveryCopy (PVOID, UINT notification, UINT_PTR param1, UINT_PTR)
{
    if (notification == SPFILENOTIFY_STARTCOPY)
    {
        const auto* paths = reinterpret_cast<const FILEPATHS_A*> (param1);
        const auto target = localPathFor (paths->Target);
        if (! target || target->compare (0, programFiles.size(), programFiles) != 0)
        {
            std::fprintf (stderr, "target outside Program Files: [%s]\n", paths->Target);
            std::abort();
        }
        return FILEOP_SKIP;
    }
    return notification == SPFILENOTIFY_NEEDMEDIA ? FILEOP_SKIP : FILEOP_DOIT;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // A Windows root of our own without a registry: Program Files is on drive C.
    // In memory where there is a file system there: each input is written as a file.
    static std::string root = std::string (::access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tyvo-fuzz-inf-XXXXXX";
    if (::mkdtemp (root.data()) == nullptr)
        std::abort();
    std::atexit ([] { std::filesystem::remove_all (root); });
    ::setenv ("TYVO_WINDOWS_ROOT", root.c_str(), 1);
    programFiles = root + "/C/Program Files/";
    if (::mkdir ((root + "/C").c_str(), 0755) != 0)
        std::abort();
    infFile = root + "/C/TyvoFirmware.inf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto parsed = parseInf (text);
    if (! parsed.inf && (parsed.error == 0 || parsed.errorLine == 0))
        std::abort(); // a refusal names its code and its line

    // The same bytes through the calls the installer makes, from a file as it reads them.
    FILE* out = std::fopen (infFile.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    std::fwrite (data, 1, size, out);
    std::fclose (out);

    UINT errorLine = 0;
    HINF inf = SetupOpenInfFileA ("C:\\TyvoFirmware.inf", nullptr, INF_STYLE_WIN4, &errorLine);
    if (inf == INVALID_HANDLE_VALUE)
        return 0;
    SetupInstallFromInfSectionA (nullptr, inf, "DefaultInstall", SPINST_ALL, HKEY_CURRENT_USER, nullptr, SP_COPY_SOURCE_ABSOLUTE,
                                 skipEveryCopy, nullptr, nullptr, nullptr);
    SetupCloseInfFile (inf);
    return 0;
}
