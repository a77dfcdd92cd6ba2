/*
 * Provides three Win32 file calls over POSIX: each maps the Windows path to a local one, refuses
 * the cases Windows refuses with its own error codes, then acts through unlink, a copy written
 * beside the target, or rename, and reports failures through failWith.
 */
#include "platform/setup/FileApi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/setup/FileCopy.h"
#include "platform/setup/LastError.h"
#include "platform/setup/WindowsPaths.h"

namespace
{
BOOL failWithErrno (int error, const std::string& path)
{
    return failWith (win32ErrorForPath (error, path));
}

bool exists (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    // The parent folder: "a/b" gives "a", "/b" gives "/" rather than an empty string, and a bare
    // name gives ".".
    return slash == std::string::npos ? std::string (".") : path.substr (0, std::max<size_t> (slash, 1));
}

std::optional<std::string> local (LPCSTR windowsPath)
{
    return windowsPath != nullptr ? localPathFor (windowsPath) : std::nullopt;
}

bool isFolder (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

BOOL DeleteFileA (LPCSTR fileName)
{
    const auto path = local (fileName);
    if (! path)
        return failWith (ERROR_INVALID_NAME);
    // DeleteFile removes files only.
    if (isFolder (*path))
        return failWith (ERROR_ACCESS_DENIED);
    if (::unlink (path->c_str()) != 0)
        return failWithErrno (errno, *path);
    return 1;
}

BOOL CopyFileA (LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists)
{
    const auto from = local (existingFileName), to = local (newFileName);
    if (! from || ! to)
        return failWith (ERROR_INVALID_NAME);

    struct stat info
    {
    };
    if (::stat (from->c_str(), &info) != 0)
        return failWithErrno (errno, *from);
    // Copying onto a folder is refused before failIfExists is even looked at.
    if (isFolder (*to))
        return failWith (ERROR_ACCESS_DENIED);
    // An existing new file is refused before anything is written, and the copy makes no folder.
    if (failIfExists && exists (*to))
        return failWith (ERROR_FILE_EXISTS);
    if (! isFolder (folderOf (*to)))
        return failWith (ERROR_PATH_NOT_FOUND);

    std::string temp;
    // The data is first written to temp next to the target, with the source's permission bits, and
    // only then linked or renamed onto the target's name.
    if (int error = copyBeside (*from, *to, info.st_mode & 07777, temp); error != 0)
        return failWithErrno (error, *to);

    // link() refuses an existing name, so a new file that appeared during the copy stays too.
    const int result = failIfExists ? ::link (temp.c_str(), to->c_str()) : ::rename (temp.c_str(), to->c_str());
    // Saved at once, because the unlink below may change errno.
    const int error = errno;
    // After link, temp is a second name for the new file and is removed either way; after a
    // successful rename it no longer exists.
    if (failIfExists || result != 0)
        ::unlink (temp.c_str());
    return result == 0 ? 1 : failWithErrno (error, *to);
}

BOOL MoveFileExA (LPCSTR existingFileName, LPCSTR newFileName, DWORD flags)
{
    if (newFileName == nullptr)
        return flags == MOVEFILE_DELAY_UNTIL_REBOOT ? DeleteFileA (existingFileName) : failWith (ERROR_NOT_SUPPORTED);
    if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0)
        return failWith (ERROR_NOT_SUPPORTED);

    const auto from = local (existingFileName), to = local (newFileName);
    if (! from || ! to)
        return failWith (ERROR_INVALID_NAME);
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && exists (*to))
        return failWith (ERROR_ALREADY_EXISTS);
    if (::rename (from->c_str(), to->c_str()) != 0)
        return failWithErrno (errno, exists (*from) ? *to : *from);
    return 1;
}
