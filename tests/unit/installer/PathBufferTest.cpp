// The installer's fixed buffers: a text that fills one exactly fits with its terminator in the last
// byte; one byte more is refused, and nothing is written past the end either way.

#include <gtest/gtest.h>

#include <cstring>

#include "installer/PathBuffer.h"

TEST (PathBuffer, FillsExactlyAndNeverWritesPastTheEnd)
{
    constexpr size_t kSize = 8;
    const struct
    {
        const char* name;
        const char* start; // the buffer's text before; nullptr: full, without a terminator
        const char* append;
        bool fits;
    } cases[] = {
        { "fills an empty buffer exactly", "", "1234567", true },
        { "fills the rest exactly", "abc", "1234", true },
        { "one byte more than an empty buffer holds", "", "12345678", false },
        { "one byte more than the rest holds", "abc", "12345", false },
        { "a buffer already without room for anything", "abcdefg", "1", false },
        { "a buffer without a terminator", nullptr, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        char memory[kSize + 4];
        std::memset (memory, '#', sizeof (memory));
        if (c.start != nullptr)
            std::memcpy (memory, c.start, std::strlen (c.start) + 1);
        char before[sizeof (memory)];
        std::memcpy (before, memory, sizeof (memory));

        EXPECT_EQ (appendText (memory, kSize, c.append), c.fits);
        if (c.fits)
        {
            EXPECT_EQ (std::string (memory), std::string (c.start) + c.append);
            EXPECT_EQ (memory[kSize - 1], '\0');
        }
        else
            EXPECT_EQ (std::memcmp (memory, before, kSize), 0) << "a refused text changes nothing";
        EXPECT_EQ (std::string (memory + kSize, 4), "####") << "written past the end";
    }

    char path[kSize + 1];
    path[kSize] = '#';
    EXPECT_TRUE (buildPath (path, kSize, "C:", "\\a.ex"));
    EXPECT_STREQ (path, "C:\\a.ex");
    EXPECT_FALSE (buildPath (path, kSize, "C:", "\\ab.ex"));
    EXPECT_STREQ (path, "");
    EXPECT_EQ (path[kSize], '#');
}
