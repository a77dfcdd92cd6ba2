/*
 * Tests, on a virtual X display, how companion-tool windows are found and closed: windows are
 * listed by either title property, only titles beginning with the given prefix (case as given)
 * close, the companion set closes all of its tools, windows that stay open end the wait within a
 * bound, and with no display nothing is done. Each test creates its windows, calls
 * windows.start(), then closes and checks the listing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/CompanionApps.h"
#include "integration/app_frame/TestWindows.h"
#include "platform/x11/X11TopLevelWindows.h"
#include "support/FakeClock.h"
#include "support/XvfbSuite.h"

namespace
{
class CompanionAppsTest : public XvfbSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb->running());
        ASSERT_TRUE (windows.connected());
    }

    // Whether the window is still listed, and under which title.
    static bool listed (unsigned long id, const std::string& title = {})
    {
        // A new listing on each call, so a check made after a close sees the windows as they are
        // then.
        x11::TopLevelWindows display;
        const auto all = display.list();
        return std::any_of (all.begin(), all.end(),
                            [&] (const x11::TopLevelWindow& w) { return w.id == id && (title.empty() || w.title == title); });
    }

    TestWindows windows;
};

TEST_F (CompanionAppsTest, ListsWindowsWithEitherKindOfTitle)
{
    const auto utf8 = windows.create ("Vanto Remote \xc3\xa9", TestWindows::Title::netWmName);
    const auto legacy = windows.create ("Talun-Remote", TestWindows::Title::wmName);
    EXPECT_TRUE (listed (utf8, "Vanto Remote \xc3\xa9"));
    EXPECT_TRUE (listed (legacy, "Talun-Remote"));
}

TEST_F (CompanionAppsTest, ClosesEveryWindowWhoseTitleStartsWithThePrefix)
{
    const auto exact = windows.create ("QControl");
    const auto versioned = windows.create ("QControl 2.1", TestWindows::Title::wmName);
    // Lowercase differs from the prefix, so matching is case-sensitive and this window stays.
    const auto lower = windows.create ("qcontrol");
    // The prefix appears inside the title, not at its start, so this window stays.
    const auto inside = windows.create ("My QControl");
    const auto untitled = windows.create ("", TestWindows::Title::none);
    // A second window with the same title must close as well.
    const auto secondExact = windows.create ("QControl");
    windows.start();

    CloseWindowsByTitlePrefix ("QControl");

    EXPECT_FALSE (listed (exact));
    EXPECT_FALSE (listed (versioned));
    EXPECT_FALSE (listed (secondExact));
    EXPECT_TRUE (listed (lower));
    EXPECT_TRUE (listed (inside));
    EXPECT_TRUE (listed (untitled));
}

TEST_F (CompanionAppsTest, ClosesTheWindowsOfEveryCompanionTool)
{
    const char* titles[] = {
        "Tyvo Orelle Remote Control", "Tyvo Mixer 3", "Vanto Remote", "QControl", "Talun-Remote", "TyvoTrayVolume.exe"
    };
    std::vector<Window> tools;
    for (auto* title : titles)
        tools.push_back (windows.create (title));
    // Only a shared word with the tool titles, not a full tool prefix, so it stays open.
    const auto unrelated = windows.create ("Tyvo");
    windows.start();

    CloseCompanionApps();

    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_FALSE (listed (tools[i])) << titles[i];
    EXPECT_TRUE (listed (unrelated));
}

TEST_F (CompanionAppsTest, AWindowThatStaysOpenDoesNotHoldUpTheStart)
{
    const auto stubborn = windows.create ("Tyvo Mixer", TestWindows::Title::netWmName, true, true);
    const auto deaf = windows.create ("Tyvo Mixer", TestWindows::Title::netWmName, false);
    windows.start();

    FakeClock clock (1);
    const auto before = clock.peek();
    CloseWindowsByTitlePrefix ("Tyvo Mixer");

    EXPECT_TRUE (listed (stubborn));
    EXPECT_TRUE (listed (deaf));
    // Measured on the fake clock: both windows stayed open, and the wait ended between 1500 and
    // 1700 ms.
    const auto waited = clock.peek() - before;
    EXPECT_GE (waited, 1500u);
    EXPECT_LT (waited, 1700u);
}

TEST (CompanionAppsWithoutDisplay, DoNothing)
{
    const auto* old = std::getenv ("DISPLAY");
    // DISPLAY is saved so it can be restored for later tests, but only if it was set before.
    const std::string saved = old != nullptr ? old : "";
    unsetenv ("DISPLAY");

    x11::TopLevelWindows display;
    EXPECT_FALSE (display.hasDisplay());
    EXPECT_TRUE (display.list().empty());
    EXPECT_FALSE (display.requestClose (1));
    CloseCompanionApps();

    if (old != nullptr)
        setenv ("DISPLAY", saved.c_str(), 1);
}
} // namespace
