// The installer's fixed buffers: a text that fills one exactly fits with its terminator in the last
// byte; one byte more is refused, and nothing is written past the end either way. A counted text
// (a registry value) is read within its count and gets the terminator it may lack.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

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

// Each text is allocated at exactly its count, without a terminator behind it, so that reading past
// the count trips the address sanitizer; the buffer starts full of '#', so a missing terminator shows.
TEST (PathBuffer, CopiesACountedTextWithItsTerminatorOrNotAtAll)
{
    constexpr size_t kSize = 8;
    const struct
    {
        const char* name;
        std::string text; // all of the count
        bool fits;
        const char* expected;
    } cases[] = {
        { "exactly the buffer's size without a terminator", "C:\\Progr", false, nullptr },
        { "the buffer's size with the terminator last", std::string ("C:\\Prog\0", 8), true, "C:\\Prog" },
        { "one byte less without a terminator", "C:\\Prog", true, "C:\\Prog" },
        { "the text ends at its first zero byte", std::string ("C:\0junk", 7), true, "C:" },
        { "nothing", "", true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        char memory[kSize + 4];
        std::memset (memory, '#', sizeof (memory));
        std::unique_ptr<char[]> text (new char[c.text.size()]);
        std::memcpy (text.get(), c.text.data(), c.text.size());

        EXPECT_EQ (copyText (memory, kSize, text.get(), c.text.size()), c.fits);
        if (c.fits)
            EXPECT_EQ (std::string (memory, std::strlen (c.expected) + 1), std::string (c.expected, std::strlen (c.expected) + 1))
                << "the text and its terminator";
        else
            EXPECT_EQ (std::string (memory, kSize), std::string (kSize, '#')) << "a refused text changes nothing";
        EXPECT_EQ (std::string (memory + kSize, 4), "####") << "written past the end";
    }
}
