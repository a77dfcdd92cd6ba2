/*
 * Opens its own X connection in the constructor; create() makes, names and maps windows on it
 * before start() launches the responder thread, which shares that connection and the stubborn set.
 * The destructor sets stop and joins the thread before closing the connection, since the thread
 * polls it.
 */
#pragma once

// Windows of the test's own on the X display, standing in for other programs' windows. A thread
// answers WM_DELETE_WINDOW by destroying the window, except for windows made stubborn.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class TestWindows
{
public:
    TestWindows() : display (XOpenDisplay (nullptr)) {}

    ~TestWindows()
    {
        stop = true;
        if (responder.joinable())
            responder.join();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool connected() const
    {
        return display != nullptr;
    }

    enum class Title
    {
        netWmName,
        wmName,
        none
    };

    // Creates and maps a window; call before start().
    Window create (const std::string& title, Title kind = Title::netWmName, bool takesDelete = true, bool stubborn = false)
    {
        const auto w = XCreateSimpleWindow (display, DefaultRootWindow (display), 10, 10, 120, 40, 0, 0, 0);

        // _NET_WM_NAME is set as UTF8_STRING bytes, and WM_NAME goes through XStoreName;
        // Title::none sets neither, giving a window with no title.
        if (kind == Title::netWmName)
            XChangeProperty (display, w, XInternAtom (display, "_NET_WM_NAME", False), XInternAtom (display, "UTF8_STRING", False), 8,
                             PropModeReplace, reinterpret_cast<const unsigned char*> (title.data()), (int) title.size());
        else if (kind == Title::wmName)
            XStoreName (display, w, title.c_str());

        // Without this the window does not list WM_DELETE_WINDOW among its protocols.
        if (takesDelete)
        {
            auto wmDelete = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSetWMProtocols (display, w, &wmDelete, 1);
        }

        if (stubborn)
            stubbornWindows.insert (w);

        XMapWindow (display, w);
        // XSync makes sure the window exists and is mapped on the server before its id is
        // returned.
        XSync (display, False);
        return w;
    }

    void start()
    {
        responder = std::thread ([this] { answer(); });
    }

private:
    void answer()
    {
        const auto wmDelete = XInternAtom (display, "WM_DELETE_WINDOW", False);

        while (! stop)
        {
            // XPending with a 2 ms sleep is used in place of a blocking XNextEvent, so the loop
            // notices stop within a few milliseconds.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                // Only a client message whose first data word is the WM_DELETE_WINDOW atom
                // destroys its window, and only when that window was not made stubborn; stubborn
                // windows stay open.
                if (event.type == ClientMessage && (Atom) event.xclient.data.l[0] == wmDelete &&
                    stubbornWindows.count (event.xclient.window) == 0)
                {
                    XDestroyWindow (display, event.xclient.window);
                    XFlush (display);
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    Display* display;
    std::set<Window> stubbornWindows;
    std::thread responder;
    std::atomic<bool> stop{ false };
};
