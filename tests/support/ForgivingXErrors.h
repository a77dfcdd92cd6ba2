#pragma once

// The framework installs its forgiving X error handler only inside a started application; a test's
// windows have none, and Xlib's default handler would end the program at the first error (a window
// already gone, a property read after its close). A window suite installs this one at its start,
// through ForgivingWindowSuite.

#include <X11/Xlib.h>

#include "support/XvfbSuite.h"

inline void installForgivingXErrorHandler()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

// A suite on a private X server whose windows' errors never end the program.
class ForgivingWindowSuite : public XvfbSuite
{
protected:
    static void SetUpTestSuite()
    {
        XvfbSuite::SetUpTestSuite();
        installForgivingXErrorHandler();
    }
};
