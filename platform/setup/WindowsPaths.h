#pragma once

// Windows paths for the setup layer. Each drive is a folder named by its upper-case letter inside
// one root folder: $TYVO_WINDOWS_ROOT (absolute), else "tyvo-windows" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), so nothing needs root and a test brings a root of its own.
// Drive Z: is the Linux file system itself, so that a folder outside the root (the Downloads folder
// the installer is started in) still has a Windows path. Names keep their case, since Linux compares
// them exactly; "." and ".." are resolved by name and never climb above a drive.

#include <optional>
#include <string>

#include "platform/WinTypes.h"

// The drive that stands for the Linux file system.
constexpr char kLinuxDriveLetter = 'Z';

// The root folder, without a trailing separator; empty when neither the variable nor a data folder
// is known.
std::string windowsRootFolder();

// The Linux path of a Windows path. An absolute path ("C:\..." or "C:/...") gives an absolute path
// under the root (or under "/" for Z:); a relative one stays relative. Nothing for a drive-relative,
// rooted-without-drive or network path, or a name Windows would refuse.
std::optional<std::string> localPathFor (const std::string& windowsPath);

// The Windows path of an absolute Linux path; nothing when a name holds a backslash.
std::optional<std::string> windowsPathFor (const std::string& localPath);

// The Windows directory: "<L>:\Windows" for the first drive folder, C to Y, that holds a folder
// "Windows"; "C:\Windows" when none does.
std::string windowsDirectory();

// Both return the length written without the terminator, or, when the buffer is too small, the size
// needed including it (the buffer is then left alone); 0 on failure, with the last error set.
DWORD GetCurrentDirectoryA (DWORD bufferLength, LPSTR buffer);
UINT GetWindowsDirectoryA (LPSTR buffer, UINT size);
