// The installer: run from the folder the application archive was unpacked into, it installs the
// application through the "DefaultInstall" section of "TyvoFirmware.inf", starts it, and removes the
// archive's files. Each step is a console line (also written to the log) and each outcome has its
// own exit code. Nothing is touched until every path is known to fit its buffer, and nothing is
// installed until the INF has been read; the installed application is replaced only once its
// successor is complete, and put back when the new one cannot be installed or started. A run that
// was cut off (killed, or the power lost) leaves the copy it kept of the installed application:
// the next run puts that copy back first, so it never takes an unchecked file for the old version.

#include <cstdio>
#include <cstring>
#include <optional>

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

enum class ProgramFiles
{
    read,
    absent,  // no usable text: the drive-letter fallback
    tooLong, // a text that does not fit the buffer
};

// The registry's Program Files folder, when it holds a usable text: type REG_SZ, not empty, and
// ending within the bytes read (the stored text need not carry its terminator). A text that does
// not fit is not replaced by the fallback: the setup layer installs into the folder it names, and
// the application must be looked for where it was put.
ProgramFiles readProgramFilesFolder (char (&folder)[MAX_PATH], InstallerReport& report)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, REGSTR_PATH_SETUP, 0, KEY_READ, &key) != (LONG) ERROR_SUCCESS)
        return ProgramFiles::absent;

    BYTE data[MAX_PATH];
    DWORD type = REG_NONE;
    DWORD size = sizeof (data);
    const LONG result = RegQueryValueExA (key, REGSTR_VAL_PROGRAMFILESDIR, nullptr, &type, data, &size);
    RegCloseKey (key);
    if (result == (LONG) ERROR_MORE_DATA && type == REG_SZ)
        return ProgramFiles::tooLong;
    if (result != (LONG) ERROR_SUCCESS)
    {
        if (result != (LONG) ERROR_FILE_NOT_FOUND)
            report.note ("ProgramFilesDir not read (%08lx)\n", code ((DWORD) result));
        return ProgramFiles::absent;
    }

    const auto* text = reinterpret_cast<const char*> (data);
    if (type == REG_SZ && strnlen (text, size) > 0)
        return copyText (folder, sizeof (folder), text, size) ? ProgramFiles::read : ProgramFiles::tooLong;
    report.note ("ProgramFilesDir not used (type %lu, %lu bytes)\n", code (type), code (size));
    return ProgramFiles::absent;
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

// The INF open for the length of a scope.
class ScopedInf
{
public:
    explicit ScopedInf (const char* path) : handle (SetupOpenInfFileA (path, nullptr, INF_STYLE_WIN4, &errorLine)) {}
    ~ScopedInf()
    {
        if (isOpen())
            SetupCloseInfFile (handle);
    }
    ScopedInf (const ScopedInf&) = delete;
    ScopedInf& operator= (const ScopedInf&) = delete;

    bool isOpen() const
    {
        return handle != INVALID_HANDLE_VALUE;
    }
    HINF get() const
    {
        return handle;
    }
    UINT syntaxErrorLine() const
    {
        return errorLine;
    }

private:
    UINT errorLine = 0;
    HINF handle;
};

// One run; each phase answers the exit code that ends the run, or nothing to go on.
class Installer
{
public:
    int run()
    {
        report.line ("Installing TyvoFirmware.exe...\n");
        for (auto phase : { &Installer::readFolders, &Installer::buildPaths, &Installer::undoInterruptedInstall, &Installer::installFromInf,
                            &Installer::checkInstalled, &Installer::launch })
            if (const auto ending = (this->*phase)())
                return report.finish (*ending);
        tidyArchiveFolder();
        report.note ("Installed and started [%s]\n", installedApplication);
        return report.finish (kInstalledAndStarted);
    }

private:
    using Ending = std::optional<InstallerExitCode>;

    Ending readFolders()
    {
        if (! filled (GetCurrentDirectoryA (MAX_PATH, currentDirectory)))
        {
            report.line ("GetCurrentDirectory Failed %08lx\n", code (GetLastError()));
            return kNoCurrentDirectory;
        }
        if (! filled (GetWindowsDirectoryA (windowsDirectory, MAX_PATH)))
        {
            report.line ("GetWindowsDirectory Failed %08lx\n", code (GetLastError()));
            return kNoWindowsDirectory;
        }

        const auto programFiles = readProgramFilesFolder (installFolder, report);
        if (programFiles == ProgramFiles::tooLong)
        {
            report.line ("Path too long [ProgramFilesDir]\n");
            return kPathTooLong;
        }
        if (programFiles == ProgramFiles::absent)
            std::snprintf (installFolder, sizeof (installFolder), "%c:\\Program Files", windowsDirectory[0]);
        const char* const installSubfolder = "\\Tyvo Sound Works";
        if (! appendText (installFolder, sizeof (installFolder), installSubfolder))
        {
            report.line ("Path too long [%s%s]\n", installFolder, installSubfolder);
            return kPathTooLong;
        }
        return {};
    }

    // Every path of the run must fit before anything is touched.
    Ending buildPaths()
    {
        const struct
        {
            char* buffer;
            const char* folder;
            const char* name;
        } paths[] = {
            { inf, currentDirectory, kArchiveFiles[0] },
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
                return kPathTooLong;
            }
        }
        return {};
    }

    // A kept copy of the installed application means a run ended before it had finished: the file
    // at the install path may be one the run had not yet checked or started. The copy is what was
    // installed before that run, so it goes back before anything else, and this run starts afresh.
    Ending undoInterruptedInstall()
    {
        if (! MoveFileExA (previousApplication, installedApplication, MOVEFILE_REPLACE_EXISTING))
        {
            if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
                return {};
            report.line ("Previous version not restored [%s] %08lx\n", previousApplication, code (GetLastError()));
            return kPreviousNotRestored;
        }
        report.line ("Previous version restored [%s]\n", installedApplication);
        return {};
    }

    Ending installFromInf()
    {
        const ScopedInf file (inf);
        if (! file.isOpen())
        {
            const DWORD error = GetLastError();
            report.line ("SetupOpenInfFile Failed %08lx\n", code (error));
            if (file.syntaxErrorLine() != 0)
                report.note ("Error on line %u of [%s]\n", file.syntaxErrorLine(), inf);
            report.line ("RunInf Failed %08lx\n", code (error));
            return kInfNotOpened;
        }

        // A copy of the installed application, put back if the new one cannot be installed or
        // started. Never over an existing copy: that one holds the version to go back to.
        keptPrevious = CopyFileA (installedApplication, previousApplication, 1) != 0;
        if (! keptPrevious && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        {
            report.line ("CopyFile Failed %08lx\n", code (GetLastError()));
            return kPreviousNotKept;
        }

        InstallQueueContext queue;
        const BOOL installed = SetupInstallFromInfSectionA (nullptr, file.get(), "DefaultInstall", SPINST_ALL, HKEY_CURRENT_USER, nullptr,
                                                            SP_COPY_SOURCE_ABSOLUTE, InstallQueueCallback, &queue, nullptr, nullptr);
        if (installed)
            return {};

        const DWORD sectionError = GetLastError();
        report.line ("SetupInstallFromInfSection Failed %08lx\n", code (sectionError));
        if (const char* what = describeFailure (queue.failedNotification))
            report.line ("%s [%s] %08lx\n", what, queue.failedFile.c_str(), code (queue.failedError));
        report.line ("RunInf Failed %08lx\n", code (sectionError));
        dropPrevious(); // the queue has left every file as it was
        return kSectionFailed;
    }

    Ending checkInstalled()
    {
        const auto state = checkInstalledApplication (installedApplication, shippedApplication);
        if (state == InstalledState::ok)
            return {};
        const char* reason = state == InstalledState::missing         ? "is missing"
                             : state == InstalledState::notExecutable ? "is not executable"
                                                                      : "is not the new version";
        report.line ("Installed application %s [%s]\n", reason, installedApplication);
        putBackPrevious();
        return kInstalledFileUnusable;
    }

    Ending launch()
    {
        report.line ("Launching TyvoFirmware.exe...\n");
        SHELLEXECUTEINFOA start{};
        start.cbSize = sizeof (start);
        start.lpFile = installedApplication;
        start.lpDirectory = installFolder;
        start.nShow = SW_SHOWNORMAL;
        if (! ShellExecuteExA (&start))
        {
            report.line ("ShellExecuteEx Failed %08lx\n", code (GetLastError()));
            putBackPrevious();
            return kStartFailed;
        }
        dropPrevious();
        return {};
    }

    // The application runs; what is left is tidying the folder the archive was unpacked into.
    void tidyArchiveFolder()
    {
        for (const char* name : kArchiveFiles)
        {
            buildPath (path, sizeof (path), currentDirectory, name);
            if (! DeleteFileA (path))
                report.note ("Not deleted [%s] %08lx\n", path, code (GetLastError()));
        }
        buildPath (path, sizeof (path), currentDirectory, kInstallerFile);
        if (! MoveFileExA (path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            report.note ("Not deleted [%s] %08lx\n", path, code (GetLastError()));
    }

    void putBackPrevious()
    {
        if (keptPrevious && ! MoveFileExA (previousApplication, installedApplication, MOVEFILE_REPLACE_EXISTING))
            report.line ("Previous version not restored [%s] %08lx\n", previousApplication, code (GetLastError()));
    }

    void dropPrevious()
    {
        if (keptPrevious)
            DeleteFileA (previousApplication);
    }

    InstallerReport report;
    char currentDirectory[MAX_PATH] = {};
    char windowsDirectory[MAX_PATH] = {};
    char installFolder[MAX_PATH] = {};
    char path[MAX_PATH] = {}; // reused for each file of the archive's folder
    char inf[MAX_PATH] = {};
    char shippedApplication[MAX_PATH] = {};
    char installedApplication[MAX_PATH] = {};
    char previousApplication[MAX_PATH] = {};
    bool keptPrevious = false;
};
} // namespace

int main()
{
    return Installer().run();
}
