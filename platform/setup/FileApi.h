#pragma once

// The file calls the installer makes, on Windows paths (WindowsPaths.h).
// Delayed deletion: Windows cannot remove a running program's file and so deletes it at the next
// restart; Linux can remove it at once (the running program keeps its open copy) and has no restart
// hook to defer to. MOVEFILE_DELAY_UNTIL_REBOOT without a new name therefore deletes now.

#include "platform/WinTypes.h"

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

BOOL DeleteFileA (LPCSTR fileName);

// Copies a file with its mode; the new file appears only once it is complete. failIfExists: an
// existing new file is an error (ERROR_FILE_EXISTS) and stays as it was. A missing folder, for
// either file, is ERROR_PATH_NOT_FOUND (the copy makes none); a missing file ERROR_FILE_NOT_FOUND.
BOOL CopyFileA (LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);

// Two forms: a rename (MOVEFILE_REPLACE_EXISTING to replace an existing new name), and the delayed
// deletion above (no new name, MOVEFILE_DELAY_UNTIL_REBOOT). Other flags: ERROR_NOT_SUPPORTED.
BOOL MoveFileExA (LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
