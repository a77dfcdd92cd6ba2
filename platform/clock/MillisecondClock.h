#pragma once

// The millisecond counter and sleep that every bounded wait uses. Tests install a clock of their own
// so that waits of seconds run in microseconds.

#include <cstdint>

class MillisecondClock
{
public:
    virtual ~MillisecondClock() = default;
    virtual uint32_t now() = 0;
    virtual void sleep (int milliseconds) = 0;

    // The clock in use: the framework's millisecond counter unless a test installed another.
    static MillisecondClock& current();
    // nullptr puts the real clock back.
    static void install (MillisecondClock* clock);
};

inline uint32_t tyvoMillis()
{
    return MillisecondClock::current().now();
}
inline void tyvoSleep (int milliseconds)
{
    MillisecondClock::current().sleep (milliseconds);
}
