// The quit that ends the application's message loop: the loop ends however the callback that asked
// came about. Each case runs in a child process of its own, as a quit cannot be taken back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <juce_events/juce_events.h>

#include "app/MessageLoopQuit.h"

namespace
{
// The child's exit code when its loop has not ended within the bound.
constexpr int kLoopStillRunning = 3;

struct QuitCase
{
    const char* name;
    // How long the asking callback first runs a loop of its own, as a modal box does; 0 for none.
    int innerLoopMs;
};

const QuitCase kQuitCases[] = {
    { "asked by a plain callback", 0 },
    { "asked by a callback that first ran a loop of its own", 50 },
};

[[noreturn]] void runLoopUntilQuit (const QuitCase& quitCase)
{
    std::thread (
        []
        {
            std::this_thread::sleep_for (std::chrono::seconds (5));
            std::_Exit (kLoopStillRunning);
        })
        .detach();

    auto* messageManager = juce::MessageManager::getInstance();
    MessageLoopQuit loopQuit;
    juce::MessageManager::callAsync (
        [&]
        {
            if (quitCase.innerLoopMs > 0)
                messageManager->runDispatchLoopUntil (quitCase.innerLoopMs);
            loopQuit.quit();
        });
    messageManager->runDispatchLoop();
    std::_Exit (0);
}

TEST (MessageLoopQuit, EndsTheLoopWhateverTheAskingCallbackRan)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto& quitCase : kQuitCases)
    {
        SCOPED_TRACE (quitCase.name);
        EXPECT_EXIT (runLoopUntilQuit (quitCase), testing::ExitedWithCode (0), "");
    }
}
} // namespace
