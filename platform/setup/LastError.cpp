/*
 * Keeps a per-thread last-error value and maps errno codes to Windows error codes;
 * win32ErrorForPath also tells a missing file from a missing folder.
 */
#include "platform/setup/LastError.h"

#include <sys/stat.h>

#include <cerrno>

namespace
{
// thread_local, so each thread sees only what its own calls set, starting at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError (DWORD error)
{
    lastError = error;
}

DWORD win32ErrorFromErrno (int error)
{
    // Several errno values share one Windows code, e.g. EROFS and ETXTBSY both give
    // ERROR_ACCESS_DENIED.
    switch (error)
    {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EISDIR: return ERROR_DIRECTORY;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        default: return ERROR_GEN_FAILURE;
    }
}

DWORD win32ErrorForPath (int error, const std::string& localPath)
{
    if (error != ENOENT)
        return win32ErrorFromErrno (error);
    const auto slash = localPath.rfind ('/');
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND; // in the current folder, which exists
    // For "/x" slash is 0 and the folder is "/", not an empty string.
    const auto folder = slash == 0 ? std::string ("/") : localPath.substr (0, slash);
    struct stat info
    {
    };
    // ENOENT on "/opt/a/b" gives ERROR_FILE_NOT_FOUND when "/opt/a" is a folder and
    // ERROR_PATH_NOT_FOUND otherwise, including when "/opt/a" is a plain file.
    return ::stat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}
