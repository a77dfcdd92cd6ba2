// The main of every test program. A framework assertion (jassert) that fires while the tests run
// fails the test that was running, or the whole program when no test was: a debug build of the
// framework reports each one as a line on std::cerr, whatever logger the code under test installed,
// so that stream is watched here.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

namespace
{
constexpr const char* assertionMarker = "JUCE Assertion failure in ";

bool testsFinished = false;

void reportAssertion (const std::string& line)
{
    if (! testsFinished)
    {
        ADD_FAILURE() << line;
        return;
    }

    // After the tests (the leak check at exit, for instance) no test can take the failure.
    std::fprintf (stderr, "%s after the tests ended\n", line.c_str());
    std::fflush (nullptr);
    std::_Exit (1);
}

class AssertionWatch : public std::streambuf
{
public:
    explicit AssertionWatch (std::streambuf* forwardTo) : target (forwardTo) {}

protected:
    int overflow (int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof (c);

        const char ch = traits_type::to_char_type (c);
        xsputn (&ch, 1);
        return c;
    }

    std::streamsize xsputn (const char* text, std::streamsize count) override
    {
        std::string finished;
        {
            // Assertions fire on any thread.
            const std::lock_guard<std::mutex> lock (mutex);
            target->sputn (text, count);

            for (std::streamsize i = 0; i < count; ++i)
            {
                if (text[i] != '\n')
                {
                    line += text[i];
                    continue;
                }
                if (line.find (assertionMarker) != std::string::npos)
                    finished = line;
                line.clear();
            }
        }

        if (! finished.empty())
            reportAssertion (finished);
        return count;
    }

    int sync() override
    {
        return target->pubsync();
    }

private:
    std::streambuf* target;
    std::mutex mutex;
    std::string line;
};
} // namespace

int main (int argc, char** argv)
{
    // Never freed: the framework's leak check writes to std::cerr while static objects are destroyed.
    static auto* const watch = new AssertionWatch (std::cerr.rdbuf());
    std::cerr.rdbuf (watch);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsFinished = true;
    return result;
}
