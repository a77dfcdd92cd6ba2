#pragma once

// The setup API calls the installer makes, for INF files of the form InfFile.h reads:
//   - SetupOpenInfFileA wants INF_STYLE_WIN4 and a [Version] Signature of "$Windows NT$", "$Chicago$"
//     or "$Windows 95$"; no class filter.
//   - SetupInstallFromInfSectionA runs a section's CopyFiles (copy sections of "dest[, source]" lines,
//     placed by [DestinationDirs] under DIRID 16422, Program Files: the registry's ProgramFilesDir,
//     else "Program Files" on the Windows directory's drive). Any other directive, DIRID, copy flag
//     field or name with a folder in it is refused before a file is touched.
// Copies go through a file queue with the usual callback notifications. Each file is copied beside
// its target and made executable; only when every file is there are they renamed over their
// targets, the old ones kept as hard links until the end, so a failure or an abort at any point
// leaves every target as it was. A running program's file can be replaced this way.

#include "platform/WinTypes.h"
#include "platform/setup/Registry.h"

using HINF = PVOID;
using HWND = void*;
using HDEVINFO = PVOID;
struct SP_DEVINFO_DATA;
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
using PUINT = UINT*;

using PSP_FILE_CALLBACK_A = UINT (*) (PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);

constexpr DWORD INF_STYLE_OLDNT = 0x1;
constexpr DWORD INF_STYLE_WIN4 = 0x2;

constexpr UINT SPINST_FILES = 0x10;
constexpr UINT SPINST_ALL = 0x7FF;

constexpr UINT SP_COPY_SOURCE_ABSOLUTE = 0x40;

constexpr int DIRID_PROGRAM_FILES = 16422;

constexpr UINT SPFILENOTIFY_STARTQUEUE = 0x01;
constexpr UINT SPFILENOTIFY_ENDQUEUE = 0x02;
constexpr UINT SPFILENOTIFY_STARTSUBQUEUE = 0x03;
constexpr UINT SPFILENOTIFY_ENDSUBQUEUE = 0x04;
constexpr UINT SPFILENOTIFY_DELETEERROR = 0x07;
constexpr UINT SPFILENOTIFY_RENAMEERROR = 0x0A;
constexpr UINT SPFILENOTIFY_STARTCOPY = 0x0B;
constexpr UINT SPFILENOTIFY_ENDCOPY = 0x0C;
constexpr UINT SPFILENOTIFY_COPYERROR = 0x0D;
constexpr UINT SPFILENOTIFY_NEEDMEDIA = 0x0E;
constexpr UINT SPFILENOTIFY_BACKUPERROR = 0x16;

constexpr UINT FILEOP_COPY = 0;
constexpr UINT FILEOP_RENAME = 1;
constexpr UINT FILEOP_BACKUP = 3;

constexpr UINT FILEOP_ABORT = 0;
constexpr UINT FILEOP_DOIT = 1;
constexpr UINT FILEOP_SKIP = 2;
constexpr UINT FILEOP_RETRY = FILEOP_DOIT;
constexpr UINT FILEOP_NEWPATH = 4;

// Param1 of SPFILENOTIFY_NEEDMEDIA; Param2 is a MAX_PATH buffer for the folder of FILEOP_NEWPATH.
struct SOURCE_MEDIA_A
{
    LPCSTR Reserved;
    LPCSTR Tagfile;
    LPCSTR Description;
    LPCSTR SourcePath;
    LPCSTR SourceFile;
    DWORD Flags;
};

// Param1 of the copy, rename and backup notifications.
struct FILEPATHS_A
{
    LPCSTR Target;
    LPCSTR Source;
    UINT Win32Error;
    DWORD Flags;
};

// INVALID_HANDLE_VALUE on failure, with the last error set and, for a syntax error, *errorLine.
HINF SetupOpenInfFileA (LPCSTR fileName, LPCSTR infClass, DWORD infStyle, PUINT errorLine);

// sourceRootPath nullptr: the INF's own folder. The callback is required when files are copied. An
// abort answered to an error notification leaves that operation's error as the last error; any other
// abort leaves ERROR_CANCELLED.
BOOL SetupInstallFromInfSectionA (HWND owner, HINF inf, LPCSTR section, UINT flags, HKEY relativeKeyRoot, LPCSTR sourceRootPath,
                                  UINT copyFlags, PSP_FILE_CALLBACK_A msgHandler, PVOID context, HDEVINFO deviceInfoSet,
                                  PSP_DEVINFO_DATA deviceInfoData);

void SetupCloseInfFile (HINF inf);
