#pragma once

// One running copy per user session: an advisory lock on a file, held for the life of the object
// and dropped by the system when the process ends, also after a crash.

#include <string>

class SingleInstanceLock
{
public:
    // Takes the lock on the file (created when missing, parent folders included).
    explicit SingleInstanceLock (const std::string& lockFilePath);
    ~SingleInstanceLock();

    SingleInstanceLock (const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator= (const SingleInstanceLock&) = delete;

    // True only when another process holds the lock. A lock file that cannot be opened does not
    // keep the program from starting.
    bool heldElsewhere() const
    {
        return busy;
    }

private:
    int fd = -1;
    bool busy = false;
};
