// The installer: run from the folder the application archive was unpacked into, it installs the
// application through the "DefaultInstall" section of "TyvoFirmware.inf", starts it, and removes the
// archive's files. Each step is a console line (also written to the log) and each outcome has its
// own exit code. Nothing is touched until the INF has been read and every path is known to fit its
// buffer; the installed application is replaced only once its successor is complete, and put back
// when the new one cannot be installed or started.

#include <cstdio>
#include <cstring>

#include "installer/InstallQueueCallback.h"
#include "installer/InstalledApplicationCheck.h"
#include "installer/InstallerExitCode.h"
#include "installer/InstallerReport.h"
#include "installer/PathBuffer.h"
#include "platform/setup/FileApi.h"
#include "platform/setup/LastError.h"
#include "platform/setup/Registry.h"
#include "platform/setup/SetupApi.h"
#include "platform/setup/ShellExecute.h"
#include "platform/setup/WindowsPaths.h"

namespace
{
unsigned long code (DWORD error)
{
    return error;
}

// A folder query's answer: the length written, or the size it would have needed.
bool filled (DWORD result)
{
    if (result >= MAX_PATH)
        SetLastError (ERROR_FILENAME_EXCED_RANGE);
    return result != 0 && result < MAX_PATH;
}

// The registry's Program Files folder, when it holds a usable text: type REG_SZ, not empty, and
// ending within the bytes read (the stored text need not carry its terminator).
bool readProgramFilesFolder (char (&folder)[MAX_PATH], InstallerReport& report)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, REGSTR_PATH_SETUP, 0, KEY_READ, &key) != (LONG) ERROR_SUCCESS)
        return false;

    BYTE data[MAX_PATH];
    DWORD type = REG_NONE;
    DWORD size = sizeof (data);
    const LONG result = RegQueryValueExA (key, REGSTR_VAL_PROGRAMFILESDIR, nullptr, &type, data, &size);
    RegCloseKey (key);
    if (result != (LONG) ERROR_SUCCESS)
    {
        if (result != (LONG) ERROR_FILE_NOT_FOUND)
            report.note ("ProgramFilesDir not read (%08lx)\n", code ((DWORD) result));
        return false;
    }

    const size_t length = strnlen (reinterpret_cast<const char*> (data), size);
    if (type != REG_SZ || length == 0 || length >= sizeof (folder))
    {
        report.note ("ProgramFilesDir not used (type %lu, %lu bytes)\n", code (type), code (size));
        return false;
    }
    std::memcpy (folder, data, length);
    folder[length] = 0;
    return true;
}

const char* describeFailure (UINT notification)
{
    switch (notification)
    {
        case SPFILENOTIFY_COPYERROR: return "Copy failed";
        case SPFILENOTIFY_RENAMEERROR: return "Rename failed";
        case SPFILENOTIFY_DELETEERROR: return "Delete failed";
        case SPFILENOTIFY_BACKUPERROR: return "Backup failed";
        case SPFILENOTIFY_NEEDMEDIA: return "Source file missing";
        default: return nullptr;
    }
}

const char* const kArchiveFiles[] = { "\\TyvoFirmware.inf", "\\TyvoFirmware.cat", "\\TyvoFirmware.exe" };
const char* const kInstallerFile = "\\TyvoFirmwareInstall.exe";
const char* const kApplicationFile = "\\TyvoFirmware.exe";
const char* const kPreviousApplicationFile = "\\TyvoFirmware.exe.previous";
} // namespace

int main()
{
    InstallerReport report;
    report.line ("Installing TyvoFirmware.exe...\n");

    char currentDirectory[MAX_PATH] = {};
    char windowsDirectory[MAX_PATH] = {};
    char installFolder[MAX_PATH] = {};
    char path[MAX_PATH] = {};

    if (! filled (GetCurrentDirectoryA (MAX_PATH, currentDirectory)))
    {
        report.line ("GetCurrentDirectory Failed %08lx\n", code (GetLastError()));
        return report.finish (kNoCurrentDirectory);
    }
    if (! filled (GetWindowsDirectoryA (windowsDirectory, MAX_PATH)))
    {
        report.line ("GetWindowsDirectory Failed %08lx\n", code (GetLastError()));
        return report.finish (kNoWindowsDirectory);
    }

    if (! readProgramFilesFolder (installFolder, report))
        std::snprintf (installFolder, sizeof (installFolder), "%c:\\Program Files", windowsDirectory[0]);
    const char* const installSubfolder = "\\Tyvo Sound Works";
    if (! appendText (installFolder, sizeof (installFolder), installSubfolder))
    {
        report.line ("Path too long [%s%s]\n", installFolder, installSubfolder);
        return report.finish (kPathTooLong);
    }

    // Every path of the run must fit before anything is touched.
    char installedApplication[MAX_PATH], previousApplication[MAX_PATH], shippedApplication[MAX_PATH];
    struct
    {
        char* buffer;
        const char* folder;
        const char* name;
    } const paths[] = {
        { path, currentDirectory, kArchiveFiles[0] },
        { path, currentDirectory, kArchiveFiles[1] },
        { shippedApplication, currentDirectory, kArchiveFiles[2] },
        { path, currentDirectory, kInstallerFile },
        { installedApplication, installFolder, kApplicationFile },
        { previousApplication, installFolder, kPreviousApplicationFile },
    };
    for (const auto& p : paths)
    {
        if (! buildPath (p.buffer, MAX_PATH, p.folder, p.name))
        {
            report.line ("Path too long [%s%s]\n", p.folder, p.name);
            return report.finish (kPathTooLong);
        }
    }

    buildPath (path, sizeof (path), currentDirectory, kArchiveFiles[0]);
    UINT errorLine = 0;
    HINF inf = SetupOpenInfFileA (path, nullptr, INF_STYLE_WIN4, &errorLine);
    if (inf == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        report.line ("SetupOpenInfFile Failed %08lx\n", code (error));
        if (errorLine != 0)
            report.note ("Error on line %u of [%s]\n", errorLine, path);
        report.line ("RunInf Failed %08lx\n", code (error));
        return report.finish (kInfNotOpened);
    }

    // A copy of the installed application, put back if the new one cannot be installed or started.
    const bool keptPrevious = CopyFileA (installedApplication, previousApplication, 0) != 0;
    if (! keptPrevious && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
    {
        report.line ("CopyFile Failed %08lx\n", code (GetLastError()));
        SetupCloseInfFile (inf);
        return report.finish (kPreviousNotKept);
    }
    auto putBackPrevious = [&] {
        if (keptPrevious && ! MoveFileExA (previousApplication, installedApplication, MOVEFILE_REPLACE_EXISTING))
            report.line ("Previous version not restored [%s] %08lx\n", previousApplication, code (GetLastError()));
    };
    auto dropPrevious = [&] {
        if (keptPrevious)
            DeleteFileA (previousApplication);
    };

    InstallQueueContext queue;
    const BOOL installed = SetupInstallFromInfSectionA (nullptr,
                                                        inf,
                                                        "DefaultInstall",
                                                        SPINST_ALL,
                                                        HKEY_CURRENT_USER,
                                                        nullptr,
                                                        SP_COPY_SOURCE_ABSOLUTE,
                                                        InstallQueueCallback,
                                                        &queue,
                                                        nullptr,
                                                        nullptr);
    const DWORD sectionError = GetLastError();
    if (! installed)
        report.line ("SetupInstallFromInfSection Failed %08lx\n", code (sectionError));
    SetupCloseInfFile (inf);
    if (! installed)
    {
        if (const char* what = describeFailure (queue.failedNotification))
            report.line ("%s [%s] %08lx\n", what, queue.failedFile.c_str(), code (queue.failedError));
        report.line ("RunInf Failed %08lx\n", code (sectionError));
        dropPrevious(); // the queue has left every file as it was
        return report.finish (kSectionFailed);
    }

    const auto state = checkInstalledApplication (installedApplication, shippedApplication);
    if (state != InstalledState::ok)
    {
        const char* reason = state == InstalledState::missing         ? "is missing"
                             : state == InstalledState::notExecutable ? "is not executable"
                                                                      : "is not the new version";
        report.line ("Installed application %s [%s]\n", reason, installedApplication);
        putBackPrevious();
        return report.finish (kInstalledFileUnusable);
    }

    report.line ("Launching TyvoFirmware.exe...\n");
    SHELLEXECUTEINFOA start {};
    start.cbSize = sizeof (start);
    start.lpFile = installedApplication;
    start.lpDirectory = installFolder;
    start.nShow = SW_SHOWNORMAL;
    if (! ShellExecuteExA (&start))
    {
        report.line ("ShellExecuteEx Failed %08lx\n", code (GetLastError()));
        putBackPrevious();
        return report.finish (kStartFailed);
    }
    dropPrevious();

    // The application runs; what is left is tidying the folder the archive was unpacked into.
    for (const char* name : kArchiveFiles)
    {
        buildPath (path, sizeof (path), currentDirectory, name);
        if (! DeleteFileA (path))
            report.note ("Not deleted [%s] %08lx\n", path, code (GetLastError()));
    }
    buildPath (path, sizeof (path), currentDirectory, kInstallerFile);
    if (! MoveFileExA (path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        report.note ("Not deleted [%s] %08lx\n", path, code (GetLastError()));

    report.note ("Installed and started [%s]\n", installedApplication);
    return report.finish (kInstalledAndStarted);
}
