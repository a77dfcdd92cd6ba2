/*
 * Lists the top-level X11 windows, asks each one whose title starts with a prefix to close, then
 * polls until those windows are gone or the wait runs out. Without an X display it does nothing.
 */
#include "app/CompanionApps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock/MillisecondClock.h"
#include "platform/x11/X11TopLevelWindows.h"

namespace
{
// Upper bound of the whole wait, checked every closePollMs; at 20 ms that is about 75 polls.
constexpr int closeWaitMs = 1500;
constexpr int closePollMs = 20;
} // namespace

void CloseWindowsByTitlePrefix (const char* prefix)
{
    x11::TopLevelWindows windows;
    if (! windows.hasDisplay())
        return;

    const auto prefixLength = std::strlen (prefix);

    // Collect first: closing changes the window list under a walk.
    std::vector<unsigned long> asked;
    // Windows with empty titles are skipped, so an empty prefix cannot match them.
    for (const auto& window : windows.list())
        if (! window.title.empty() && std::strncmp (window.title.c_str(), prefix, prefixLength) == 0)
            asked.push_back (window.id);

    // Only windows whose close request went through are waited for.
    std::vector<unsigned long> pending;
    for (auto id : asked)
        if (windows.requestClose (id))
            pending.push_back (id);

    // A tool that ignores the request must not hold up the start.
    const auto start = tyvoMillis();
    // Ends as soon as every asked window has gone, or after 1500 ms.
    while (! pending.empty() && tyvoMillis() - start < (uint32_t) closeWaitMs)
    {
        tyvoSleep (closePollMs);
        pending.erase (std::remove_if (pending.begin(), pending.end(), [&windows] (unsigned long id) { return ! windows.exists (id); }),
                       pending.end());
    }
}

void CloseCompanionApps()
{
    static const char* const titlePrefixes[] = {
        "Tyvo Orelle Remote Control", "Tyvo Mixer", "Vanto Remote", "QControl", "Talun-Remote", "TyvoTrayVolume.exe",
    };

    for (auto* prefix : titlePrefixes)
        CloseWindowsByTitlePrefix (prefix);
}
