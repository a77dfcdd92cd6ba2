/*
 * Picks between a built-in system clock and one installed by pointer. The atomic lets install()
 * and current() run on different threads.
 */
#include "platform/clock/MillisecondClock.h"

#include <atomic>

#include <juce_core/juce_core.h>

namespace
{
class SystemClock final : public MillisecondClock
{
public:
    uint32_t now() override
    {
        return juce::Time::getMillisecondCounter();
    }
    void sleep (int milliseconds) override
    {
        juce::Thread::sleep (milliseconds);
    }
};

SystemClock systemClock;
// Not owned: an installed clock must outlive every current() call that can return it.
std::atomic<MillisecondClock*> installed{ nullptr };
} // namespace

MillisecondClock& MillisecondClock::current()
{
    auto* clock = installed.load();
    return clock != nullptr ? *clock : systemClock;
}

void MillisecondClock::install (MillisecondClock* clock)
{
    installed.store (clock);
}
