// On X11 the framework paints a window only after the server has taken its last shared-memory
// picture, and the new one leaves only when its connection is flushed: both are settled here by
// round trips on the framework's own connection.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/scan/PaintNow.h"

namespace
{
void syncWithServer()
{
#if JUCE_LINUX
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
    }
#endif
}
} // namespace

void paintPendingNow (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || ! component.isShowing())
        return;

    syncWithServer();
#if JUCE_LINUX
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        system->processPendingPaintsForWindow ((::Window) peer->getNativeHandle());
#endif
    peer->performAnyPendingRepaintsNow();
    syncWithServer();
}
