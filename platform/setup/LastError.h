#pragma once

// The calling thread's last-error value and the Windows error codes the setup layer reports.
// Linux failures reach callers as the Windows code of the same meaning (win32ErrorFromErrno).

#include <string>

#include "platform/WinTypes.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_CANCELLED = 1223;

// The setup API's own codes.
constexpr DWORD ERROR_EXPECTED_SECTION_NAME = 0xE0000000u;
constexpr DWORD ERROR_BAD_SECTION_NAME_LINE = 0xE0000001u;
constexpr DWORD ERROR_SECTION_NAME_TOO_LONG = 0xE0000002u;
constexpr DWORD ERROR_GENERAL_SYNTAX = 0xE0000003u;
constexpr DWORD ERROR_WRONG_INF_STYLE = 0xE0000100u;
constexpr DWORD ERROR_SECTION_NOT_FOUND = 0xE0000101u;
constexpr DWORD ERROR_LINE_NOT_FOUND = 0xE0000102u;

DWORD GetLastError();
void SetLastError (DWORD error);

// Sets the last error and answers the failure of a BOOL call.
inline BOOL failWith (DWORD error)
{
    SetLastError (error);
    return 0;
}

// The Windows code for an errno value; ERROR_GEN_FAILURE for one without a counterpart.
DWORD win32ErrorFromErrno (int error);

// The same for a call on the (Linux) path localPath, which tells the two answers Windows gives for
// a missing file: ERROR_FILE_NOT_FOUND when the folder holding it exists, ERROR_PATH_NOT_FOUND
// when that folder (or one above it) is missing.
DWORD win32ErrorForPath (int error, const std::string& localPath);
