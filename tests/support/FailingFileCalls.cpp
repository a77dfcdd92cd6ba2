// Replaces close() and rename() in the test program; see FailingFileCalls.h.

#include "support/FailingFileCalls.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

namespace
{
std::mutex lock;
std::atomic<int> armed{ -1 }; // the Call that fails, -1 for none
std::string pattern;          // guarded by lock
int timesLeft = -1;           // guarded by lock
std::atomic<int> failed{ 0 };

// True, and counted, only when this call is armed, the full path matches and failures remain;
// `timesLeft` of -1 never reaches 0, so every match fails, while 2 lets the third match through.
bool fails (ScopedFailingCall::Call call, const char* path)
{
    if (armed.load() != (int) call || path == nullptr)
        return false;
    const std::lock_guard<std::mutex> guard (lock);
    if (timesLeft == 0 || fnmatch (pattern.c_str(), path, 0) != 0)
        return false;
    if (timesLeft > 0)
        --timesLeft;
    ++failed;
    return true;
}

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

ScopedFailingCall::ScopedFailingCall (Call call, const std::string& matching, int times)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pattern = matching;
        timesLeft = times;
    }
    // The pattern and count are set before `armed` names the call, so a call that sees the new
    // `armed` also sees the new pattern.
    failed = 0;
    armed = (int) call;
}

ScopedFailingCall::~ScopedFailingCall()
{
    armed = -1;
}

int ScopedFailingCall::failures() const
{
    return failed.load();
}

extern "C" int close (int fd)
{
    // Looked up once; RTLD_NEXT finds the C library's close behind this one.
    static const auto realClose = next<int (*) (int)> ("close");
    if (armed.load() != (int) ScopedFailingCall::Call::close)
        return realClose (fd);
    // The path is read before the real close, while the descriptor still names the file.
    char link[64], path[PATH_MAX];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    const auto length = ::readlink (link, path, sizeof (path) - 1);
    path[length > 0 ? length : 0] = 0;
    const int result = realClose (fd);
    // The file is really closed; EIO is reported only after that succeeded.
    if (result != 0 || ! fails (ScopedFailingCall::Call::close, path))
        return result;
    errno = EIO;
    return -1;
}

extern "C" int rename (const char* from, const char* to)
{
    static const auto realRename = next<int (*) (const char*, const char*)> ("rename");
    // A failing rename never calls the real one, so nothing moves.
    if (fails (ScopedFailingCall::Call::rename, to))
    {
        errno = EIO;
        return -1;
    }
    return realRename (from, to);
}
