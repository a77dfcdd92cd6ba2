#include "platform/setup/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

int makeFolders (const std::string& folder)
{
    for (size_t slash = folder.find ('/', 1);; slash = folder.find ('/', slash + 1))
    {
        const auto part = folder.substr (0, slash);
        if (::mkdir (part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        struct stat info {};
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
    struct stat info {};
    if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (in);
        return EACCES; // what Windows answers for a folder opened as a file
    }

    const auto folder = target.substr (0, target.rfind ('/'));
    if (int error = makeFolders (folder); error != 0)
    {
        ::close (in);
        return error;
    }

    std::string pattern = target + ".tyvo-new-XXXXXX";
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
            error = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    if (error == 0 && (::fchmod (out, mode) != 0 || ::fsync (out) != 0))
        error = errno;
    ::close (in);
    if (::close (out) != 0 && error == 0)
        error = errno;

    if (error != 0)
        ::unlink (pattern.c_str());
    else
        temp = pattern;
    return error;
}

