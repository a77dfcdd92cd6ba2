#pragma once

// The framework installs its forgiving X error handler only inside a started application; a test's
// windows have none, and Xlib's default handler would end the program at the first error (a window
// already gone, a property read after its close). A window suite installs this one at its start.

#include <X11/Xlib.h>

inline void installForgivingXErrorHandler()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
