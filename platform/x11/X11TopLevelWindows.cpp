/*
 * Lists and closes top-level client windows over a private Xlib connection that the constructor
 * opens and the destructor closes. Listing walks the root window's children in the order
 * XQueryTree gives them. It descends at most three levels into each child to find the window
 * carrying WM_STATE, then reads that window's title from _NET_WM_NAME or WM_NAME. Closing sends
 * WM_DELETE_WINDOW only to a window that lists it among its protocols. While either runs, an
 * ErrorTrap installs a handler that ignores X errors, and a final XSync collects pending errors
 * before the previous handler returns.
 */
#include "platform/x11/X11TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace x11
{
namespace
{
// Windows can vanish between listing and reading; such errors are expected and ignored.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

// Installs the ignoring handler for its lifetime and puts the previous one back on destruction;
// Xlib's error handler is process-wide, not per display.
class ErrorTrap
{
public:
    ErrorTrap() : previous (XSetErrorHandler (ignoreErrors)) {}
    ~ErrorTrap()
    {
        XSetErrorHandler (previous);
    }

private:
    XErrorHandler previous;
};

bool hasProperty (Display* d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;

    // Asks for zero bytes: this only tests whether the property exists, which a type other than
    // None shows.
    const auto status = XGetWindowProperty (d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data != nullptr)
        XFree (data);

    return status == Success && type != None;
}

std::vector<Window> children (Display* d, Window w)
{
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    // A failed query, as on a window that has vanished, yields an empty list.
    if (XQueryTree (d, w, &root, &parent, &list, &count) != 0 && list != nullptr)
    {
        result.assign (list, list + count);
        XFree (list);
    }
    return result;
}

// The client inside a window manager's frame: the first descendant that carries WM_STATE.
Window findClient (Display* d, Window w, Atom wmState, int depth)
{
    // With the depth of 3 that list() passes, the top window and three levels below it are
    // checked; past that the search gives None.
    if (hasProperty (d, w, wmState))
        return w;
    if (depth == 0)
        return None;

    for (auto child : children (d, w))
        if (auto client = findClient (d, child, wmState, depth - 1); client != None)
            return client;

    return None;
}

std::string readTitle (Display* d, Window w)
{
    const auto netWmName = XInternAtom (d, "_NET_WM_NAME", False);
    const auto utf8 = XInternAtom (d, "UTF8_STRING", False);

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;

    // _NET_WM_NAME (up to 1024 32-bit units) is taken only as non-empty 8-bit UTF8_STRING;
    // anything else falls through to WM_NAME.
    if (XGetWindowProperty (d, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data != nullptr)
    {
        std::string title (reinterpret_cast<const char*> (data), count);
        XFree (data);
        if (type == utf8 && format == 8 && ! title.empty())
            return title;
    }

    char* name = nullptr;
    std::string title;
    if (XFetchName (d, w, &name) != 0 && name != nullptr)
    {
        title = name;
        XFree (name);
    }
    return title;
}
} // namespace

TopLevelWindows::TopLevelWindows() : display (XOpenDisplay (nullptr)) {}

TopLevelWindows::~TopLevelWindows()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::vector<TopLevelWindow> TopLevelWindows::list()
{
    std::vector<TopLevelWindow> result;
    if (display == nullptr)
        return result;

    ErrorTrap trap;
    const auto wmState = XInternAtom (display, "WM_STATE", False);

    for (auto top : children (display, DefaultRootWindow (display)))
    {
        // Without a window manager there is no frame and no WM_STATE: the top window is the client.
        auto client = findClient (display, top, wmState, 3);
        if (client == None)
            client = top;

        result.push_back ({ client, readTitle (display, client) });
    }

    // Flushes the requests so that errors from windows that vanished arrive while the ignoring
    // handler is still installed.
    XSync (display, False);
    return result;
}

bool TopLevelWindows::requestClose (unsigned long window)
{
    if (display == nullptr)
        return false;

    ErrorTrap trap;
    const auto wmProtocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto wmDelete = XInternAtom (display, "WM_DELETE_WINDOW", False);

    Atom* protocols = nullptr;
    int count = 0;
    bool takesDelete = false;

    // A window without WM_PROTOCOLS, or one already gone, does not take the delete request.
    if (XGetWMProtocols (display, window, &protocols, &count) != 0)
    {
        takesDelete = std::find (protocols, protocols + count, wmDelete) != protocols + count;
        XFree (protocols);
    }

    if (! takesDelete)
        return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) wmDelete;
    // The standard WM_DELETE_WINDOW client message: the protocol atom in the first word, a
    // timestamp in the second.
    event.xclient.data.l[1] = CurrentTime;

    // A nonzero XSendEvent result means the event was sent, not that the window closed.
    const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    return sent;
}

bool TopLevelWindows::exists (unsigned long window)
{
    if (display == nullptr)
        return false;

    // Checks against a fresh listing, so a window that is gone or no longer found as a client
    // counts as absent; each call walks the whole tree.
    const auto windows = list();
    return std::any_of (windows.begin(), windows.end(), [window] (const TopLevelWindow& w) { return w.id == window; });
}
} // namespace x11
