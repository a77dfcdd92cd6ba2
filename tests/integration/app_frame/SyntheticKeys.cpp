/*
 * Sends a lone synthetic key press to a window over a connection it opens and closes on each call.
 * It returns false when no display opens or the keysym maps to no keycode, and XSync waits until
 * the server has handled the send.
 */
#include "integration/app_frame/SyntheticKeys.h"

#include <X11/Xlib.h>

bool sendKeyPressOnly (unsigned long window, unsigned long keysym)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto keycode = XKeysymToKeycode (display, keysym);
    if (keycode != 0)
    {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow (display);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = keycode;
        XSendEvent (display, window, True, KeyPressMask, &event);
        // Delivered to the window's owner before this returns.
        XSync (display, False);
    }
    XCloseDisplay (display);
    return keycode != 0;
}
