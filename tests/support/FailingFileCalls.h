#pragma once

// Faults the system shows only at a close or a rename: for the length of a scope, close() of a
// file whose path matches a pattern closes it and answers EIO (as a full network share or a quota
// may), and rename() to a path that matches does nothing and answers EIO. Every other call goes
// through untouched. The calls are replaced for the whole test program that links this.

#include <string>

class ScopedFailingCall
{
public:
    enum class Call
    {
        close,
        rename, // matched on the new name
    };

    // pattern is an fnmatch pattern over the whole path ("*" crosses folders); only the first
    // `times` calls that match fail, every one when it is negative.
    ScopedFailingCall (Call call, const std::string& pattern, int times = -1);
    ~ScopedFailingCall();
    ScopedFailingCall (const ScopedFailingCall&) = delete;
    ScopedFailingCall& operator= (const ScopedFailingCall&) = delete;

    // How many calls failed so far.
    int failures() const;
};
