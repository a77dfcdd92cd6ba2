#include "app/MessageLoopQuit.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

MessageLoopQuit::MessageLoopQuit() : wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Nothing is read: the loop only has to return from its poll and look at the quit.
    if (wakeFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (wakeFd, [] (int) {});
}

MessageLoopQuit::~MessageLoopQuit()
{
    if (wakeFd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (wakeFd);
    ::close (wakeFd);
}

void MessageLoopQuit::quit()
{
    juce::JUCEApplicationBase::quit();

    const std::uint64_t one = 1;
    if (wakeFd >= 0 && ::write (wakeFd, &one, sizeof (one)) < 0)
    {
        // Only a counter at its limit refuses, and that one is readable already.
    }
}
