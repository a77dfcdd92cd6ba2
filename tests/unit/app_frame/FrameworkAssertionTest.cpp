// A framework assertion in the code under test must fail the test, wherever it fires and whatever
// logger the code has installed.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include <juce_core/juce_core.h>

#include "support/ScopedFileLog.h"

namespace
{
void codeThatAsserts()
{
    jassertfalse;
}

[[maybe_unused]] void onAnotherThread()
{
    auto thread = std::thread (codeThatAsserts);
    thread.join();
}

[[maybe_unused]] void withTheApplicationLogInstalled()
{
    ScopedFileLog log;
    juce::Logger::setCurrentLogger (g_pFileLogger.get());
    codeThatAsserts();
    juce::Logger::setCurrentLogger (nullptr);
}

TEST (FrameworkAssertion, FailsTheRunningTest)
{
#if JUCE_DEBUG
    struct Case
    {
        const char* where;
        void (*run)();
    };
    const Case cases[] = {
        { "on the test's thread", codeThatAsserts },
        { "on another thread", onAnotherThread },
        { "while a file logger is current", withTheApplicationLogInstalled },
    };

    // The failure-checking macros take no local variables.
    static void (*current)() = nullptr;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        current = c.run;
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (current(), "JUCE Assertion failure in FrameworkAssertionTest.cpp");
    }
#else
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
}
} // namespace
