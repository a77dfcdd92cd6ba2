#include "platform/x11/X11QueuedEvents.h"

// The framework's own X declarations (its display and Xlib binding) and its run loop's hook for
// a descriptor's handler.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace x11
{
void dispatchQueuedEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    int queued = 0;
    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* xlib = juce::X11Symbols::getInstance();
        // Only what is already queued: this reads nothing from the connection.
        queued = xlib->xEventsQueued (display, QueuedAlready);
        connection = xlib->xConnectionNumber (display);
    }

    if (queued <= 0)
        return;

    // The handler the framework runs when the connection is readable: it takes every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
} // namespace x11
