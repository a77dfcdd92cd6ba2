#pragma once

// Starting a program the way the shell would, for the installer (Windows paths, WindowsPaths.h) and
// the application (Linux paths). The program is started with posix_spawn, never through a shell, in
// a session of its own, with only the standard descriptors inherited, and is not waited for. Only
// the plain form is offered: no verb other than "open", no parameters, no mask bits.

#include "platform/WinTypes.h"
#include "platform/setup/Registry.h"

using HWND = void*;
using HINSTANCE = void*;

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWDEFAULT = 10;

struct SHELLEXECUTEINFOA
{
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union
    {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
};
static_assert (sizeof (SHELLEXECUTEINFOA) == 112, "the structure's size is part of the call");

// lpFile relative to lpDirectory (the working folder; the current one when absent). Failure: 0, with
// the last error set from the start's errno (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND for a missing
// folder, ERROR_ACCESS_DENIED for a file that is not executable, ERROR_BAD_EXE_FORMAT, ...) and
// hInstApp the shell's number for it, as ShellExecuteW answers.
BOOL ShellExecuteExA (SHELLEXECUTEINFOA* info);

// file is a Linux path; the working folder is directory, else the file's own folder. The result is
// greater than 32 on success, else the shell's error number, 32 or less whatever the failure (2 file
// not found, 3 path not found, 5 access denied, 8 out of memory, 11 bad format, 31 anything else).
HINSTANCE ShellExecuteW (HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int showCommand);
