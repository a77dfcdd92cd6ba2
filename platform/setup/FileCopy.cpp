/*
 * Copies a file into a temporary sibling of its target, so that a caller can later put it in place
 * with a single rename. copyBeside opens and checks the source, creates the target's folders
 * through makeFolders, and clears stale siblings through removeLeftovers. It then writes into a
 * mkstemp file whose name starts with besideName's prefix. That prefix carries the process id,
 * which is how removeLeftovers tells the files of a live process from those of a dead one.
 */
#include "platform/setup/FileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/io/WriteAll.h"

namespace
{
bool isRunning (pid_t process)
{
    // Signal 0 only checks that the process exists; EPERM means it exists under another user, so
    // it still counts as running.
    return ::kill (process, 0) == 0 || errno == EPERM;
}
} // namespace

std::string besideName (const std::string& target, const char* tag)
{
    return target + tag + std::to_string (::getpid()) + "-";
}

void removeLeftovers (const std::string& target, const char* tag)
{
    const auto slash = target.rfind ('/');
    // Keeps the root for a target directly under it: "/a" has slash 0, max(0, 1) is 1, so the
    // folder is "/".
    const auto folder = slash == std::string::npos ? std::string (".") : target.substr (0, std::max<size_t> (slash, 1));
    const auto prefix = target.substr (slash == std::string::npos ? 0 : slash + 1) + tag;
    DIR* listing = ::opendir (folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir (listing))
    {
        const std::string name = entry->d_name;
        if (name.compare (0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const long process = std::strtol (name.c_str() + prefix.size(), &end, 10);
        // Only names shaped as prefix, positive id, "-" are touched: for "<target><tag>412-Ab3xZ9"
        // strtol stops at the "-", and the file goes only when process 412 is not running.
        if (process > 0 && *end == '-' && ! isRunning ((pid_t) process))
            ::unlink ((folder + "/" + name).c_str());
    }
    ::closedir (listing);
}

int makeFolders (const std::string& folder)
{
    // Searching from index 1 keeps a leading "/" from giving an empty first part; "/a/b" tries
    // "/a", then "/a/b" on the last pass, where slash is npos and substr takes the whole string.
    for (size_t slash = folder.find ('/', 1);; slash = folder.find ('/', slash + 1))
    {
        const auto part = folder.substr (0, slash);
        // An existing part is accepted here, but the stat below still refuses one that is not a
        // folder.
        if (::mkdir (part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        struct stat info
        {
        };
        if (::stat (part.c_str(), &info) != 0)
            return errno;
        if (! S_ISDIR (info.st_mode))
            return ENOTDIR;
        if (slash == std::string::npos)
            return 0;
    }
}

int copyBeside (const std::string& source, const std::string& target, mode_t mode, std::string& temp)
{
    const int in = ::open (source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info
    {
    };
    if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (in);
        return EACCES; // what Windows answers for a folder opened as a file
    }

    // Everything before the last "/" of target; the target is expected to hold one.
    const auto folder = target.substr (0, target.rfind ('/'));
    if (int error = makeFolders (folder); error != 0)
    {
        ::close (in);
        return error;
    }

    removeLeftovers (target, kNewCopyTag);
    // mkstemp fills the six X characters with a unique suffix and creates the file exclusively, so
    // two copies to one target never share a temp.
    std::string pattern = besideName (target, kNewCopyTag) + "XXXXXX";
    const int out = ::mkstemp (pattern.data());
    if (out < 0)
    {
        const int error = errno;
        ::close (in);
        return error;
    }

    int error = 0;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (in, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && ! writeAll (out, buffer, (size_t) n)))
        {
            // writeAll can fail with errno still 0; EIO is reported in that case.
            error = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    // Mode and sync are applied before any rename can expose the file, so the target never shows a
    // half-written copy or the wrong mode.
    if (error == 0 && (::fchmod (out, mode) != 0 || ::fsync (out) != 0))
        error = errno;
    ::close (in);
    if (::close (out) != 0 && error == 0)
        error = errno;

    // Any failure removes the partial temp, so the caller gets either a complete temp or nothing.
    if (error != 0)
        ::unlink (pattern.c_str());
    else
        temp = pattern;
    return error;
}
