#pragma once

// Writes a whole buffer to a file descriptor. A short write is continued and an interrupted one
// retried, so a caller learns of a full disk or a failed device instead of losing the tail.

#include <cerrno>
#include <cstddef>

#include <unistd.h>

inline bool writeAll (int fd, const char* data, size_t size)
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
