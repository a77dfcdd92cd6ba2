/*
 * Starts programs through posix_spawn for two entry points. ShellExecuteExA takes Windows paths
 * and converts them with localPathFor; ShellExecuteW takes Linux paths as they are. Both refuse
 * everything but a plain "open" without parameters, make the program path absolute against the
 * working folder, and start it detached. A failed start's errno becomes a Windows error code, and
 * that becomes the shell's small number; a start gives kStarted.
 */
#include "platform/setup/ShellExecute.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <juce_core/juce_core.h>

#include "platform/setup/LastError.h"
#include "platform/setup/WindowsPaths.h"

// The started program inherits this process's environment unchanged.
extern char** environ;

namespace
{
// Callers treat any result above 32 as a start.
constexpr uintptr_t kStarted = 42; // any value above 32
constexpr uintptr_t SE_ERR_FNF = 2;
constexpr uintptr_t SE_ERR_PNF = 3;
constexpr uintptr_t SE_ERR_ACCESSDENIED = 5;
constexpr uintptr_t SE_ERR_OOM = 8;
constexpr uintptr_t SE_ERR_BAD_FORMAT = 11;
constexpr uintptr_t SE_ERR_OTHER = 31;

// The shell's number for a failed start: always 32 or less, since callers tell a start from a
// failure by that alone.
uintptr_t shellErrorFor (DWORD error)
{
    switch (error)
    {
        case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
        case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
        case ERROR_BAD_EXE_FORMAT: return SE_ERR_BAD_FORMAT;
        default: return SE_ERR_OTHER;
    }
}

bool isFolder (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// The Windows code for a failed start of program in folder (both Linux paths).
DWORD startError (int error, const std::string& program, const std::string& folder)
{
    // ENOENT can mean the program or the working folder; a folder that is not there makes it
    // ERROR_PATH_NOT_FOUND.
    if (error == ENOENT && ! folder.empty() && ! isFolder (folder))
        return ERROR_PATH_NOT_FOUND;
    return win32ErrorForPath (error, program);
}

// Starts program in folder without waiting; 0 or an errno value.
int spawnDetached (const std::string& program, const std::string& folder)
{
    // Starts the program with an empty signal mask, default handlers for the listed signals, and a
    // new session, so it does not share this process's terminal signals.
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init (&attributes);
    posix_spawn_file_actions_init (&actions);

    // Our own signal settings are not the started program's business.
    sigset_t none, reset;
    sigemptyset (&none);
    sigemptyset (&reset);
    for (int signal : { SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM })
        sigaddset (&reset, signal);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &reset);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Only descriptors 0 to 2 are inherited; closefrom shuts 3 and above in the child.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    if (! folder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    // posix_spawn takes non-const argument strings, hence the copy. The program's path is its only
    // argument.
    std::string argument0 = program;
    char* arguments[] = { argument0.data(), nullptr };
    pid_t child = 0;
    // The child's id is not kept, and nothing waits for it.
    const int error = posix_spawn (&child, program.c_str(), &actions, &attributes, arguments, environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return error;
}

bool isPlainOpen (const char* verb)
{
    // Only nullptr, the empty verb, or exactly "open" (case matters) count as a plain open.
    return verb == nullptr || verb[0] == 0 || std::strcmp (verb, "open") == 0;
}

// A relative path joins the folder, and a relative folder first joins the current folder. For
// example, folder "tools", path "run" and current folder "/home/u" give "/home/u/tools/run". If
// getcwd fails, the path is returned unchanged.
std::string absoluteIn (const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::string base = folder;
    if (base.empty() || base[0] != '/')
    {
        char current[4096];
        if (::getcwd (current, sizeof (current)) == nullptr)
            return path;
        base = base.empty() ? std::string (current) : std::string (current) + "/" + base;
    }
    return base + "/" + path;
}

std::string utf8 (LPCWSTR text)
{
    // A null text gives an empty string.
    return text != nullptr ? juce::String (text).toStdString() : std::string();
}
} // namespace

BOOL ShellExecuteExA (SHELLEXECUTEINFOA* info)
{
    if (info == nullptr || info->cbSize != sizeof (SHELLEXECUTEINFOA))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return 0;
    }

    DWORD error = ERROR_SUCCESS;
    std::string program, folder;
    // Any mask bit, any other verb, or non-empty parameters are refused before anything is
    // converted.
    if (info->fMask != 0 || ! isPlainOpen (info->lpVerb) || (info->lpParameters != nullptr && info->lpParameters[0] != 0))
        error = ERROR_NOT_SUPPORTED;
    else
    {
        const auto file = info->lpFile != nullptr ? localPathFor (info->lpFile) : std::nullopt;
        // An absent or empty directory becomes "", meaning no chdir in the child.
        const auto directory =
            info->lpDirectory != nullptr && info->lpDirectory[0] != 0 ? localPathFor (info->lpDirectory) : std::optional<std::string> ("");
        if (! file || ! directory)
            error = ERROR_INVALID_NAME;
        else
        {
            folder = *directory;
            program = absoluteIn (folder, *file);
            if (const int spawnError = spawnDetached (program, folder); spawnError != 0)
                error = startError (spawnError, program, folder);
        }
    }

    // hInstApp is written on success as well as on failure.
    info->hInstApp = reinterpret_cast<HINSTANCE> (error == ERROR_SUCCESS ? kStarted : shellErrorFor (error));
    // The last error is set on success too, to ERROR_SUCCESS.
    SetLastError (error);
    return error == ERROR_SUCCESS ? 1 : 0;
}

HINSTANCE ShellExecuteW (HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int)
{
    const auto verb = utf8 (operation);
    if (! isPlainOpen (verb.c_str()) || ! utf8 (parameters).empty())
        return reinterpret_cast<HINSTANCE> (SE_ERR_OTHER);

    const auto program = absoluteIn ({}, utf8 (file));
    auto folder = utf8 (directory);
    if (folder.empty())
        folder = program.substr (0, std::max<size_t> (program.rfind ('/'), 1));

    const int error = spawnDetached (program, folder);
    return reinterpret_cast<HINSTANCE> (error == 0 ? kStarted : shellErrorFor (startError (error, program, folder)));
}
