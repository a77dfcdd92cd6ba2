/*
 * Takes a non-blocking exclusive flock on the lock file and keeps its descriptor open for as long
 * as the lock is held.
 */
#include "platform/instance/SingleInstanceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

SingleInstanceLock::SingleInstanceLock (const std::string& lockFilePath)
{
    juce::File (lockFilePath).getParentDirectory().createDirectory();

    fd = ::open (lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Only contention counts as busy; any other flock failure lets the program start.
        busy = errno == EWOULDBLOCK;
        ::close (fd);
        fd = -1;
    }
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}
