#pragma once

// Top-level windows of the X11 display, by title: what the program needs of the window system to
// close other programs' windows. Without a display every call finds nothing and does nothing.

#include <string>
#include <vector>

struct _XDisplay;

namespace x11
{
struct TopLevelWindow
{
    unsigned long id = 0;
    std::string title; // _NET_WM_NAME, else WM_NAME; empty when the window has none
};

class TopLevelWindows
{
public:
    // Opens its own connection to $DISPLAY.
    TopLevelWindows();
    ~TopLevelWindows();

    TopLevelWindows (const TopLevelWindows&) = delete;
    TopLevelWindows& operator= (const TopLevelWindows&) = delete;

    bool hasDisplay() const
    {
        return display != nullptr;
    }

    // The client windows in stacking order, bottom first.
    std::vector<TopLevelWindow> list();

    // Asks the window's owner to close it (WM_DELETE_WINDOW). False when the window is gone or
    // does not take the request.
    bool requestClose (unsigned long window);

    // True while the window exists and is still a client window of the display.
    bool exists (unsigned long window);

private:
    ::_XDisplay* display = nullptr;
};
} // namespace x11
