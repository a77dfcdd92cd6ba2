#pragma once

// A clock for tests: every read advances it by a fixed step and sleep() moves it on at once, so
// bounded waits end after a few hundred iterations instead of seconds. Installed for its lifetime.

#include <atomic>

#include "platform/clock/MillisecondClock.h"

class FakeClock final : public MillisecondClock
{
public:
    explicit FakeClock (uint32_t stepPerRead = 1, uint32_t start = 1000) : step (stepPerRead), value (start)
    {
        MillisecondClock::install (this);
    }
    ~FakeClock() override
    {
        MillisecondClock::install (nullptr);
    }

    uint32_t now() override
    {
        return value.fetch_add (step);
    }
    void sleep (int milliseconds) override
    {
        value += (uint32_t) (milliseconds > 0 ? milliseconds : 0);
    }

    void advance (uint32_t milliseconds)
    {
        value += milliseconds;
    }
    uint32_t peek() const
    {
        return value.load();
    }

private:
    uint32_t step;
    std::atomic<uint32_t> value;
};
