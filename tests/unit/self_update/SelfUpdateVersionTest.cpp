/*
 * Checks how an announced application version text becomes a packed number and when it counts as
 * an update. Up to three dot-separated numbers each take one byte, with the major number highest.
 * Any text the parser refuses must also never be offered as newer. The second test builds its
 * versions from the running one, so it holds for whatever version is running.
 */
#include <gtest/gtest.h>

#include "app/update/SelfUpdateVersion.h"
#include "support/AppVersions.h"

TEST (SelfUpdateVersion, ReadsOneToThreeNumbersOfAByteEachAndNothingElse)
{
    const struct
    {
        const char* text;
        // Empty when the text is refused; otherwise one byte each for major, minor and patch, so
        // "1.0.7" gives 0x010007 and "255.255.255" gives the largest value, 0xFFFFFF.
        std::optional<int32_t> value;
    } cases[] = {
        { "1.0.7", 0x10007 },
        { "1.1", 0x10100 }, // the part left out is 0, not the minor again
        { "2", 0x20000 },
        { "", std::nullopt },
        { "0.300.0", std::nullopt }, // 300 would spill into the major byte
        { "1.0.8abc", std::nullopt },
        { "0.255.255", 0xFFFF },
        { "255.255.255", 0xFFFFFF },
        { "1.0.8.1", std::nullopt },
        { "1..8", std::nullopt },
        { "1.0.", std::nullopt },
        { ".1", std::nullopt },
        { "../1", std::nullopt },
        { "1.0.8/../../x", std::nullopt },
        { " 1.0.8", std::nullopt },
        { "+1.0.8", std::nullopt },
        { "0001.0.8", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (applicationVersionValue (c.text), c.value);
        if (! c.value)
        {
            EXPECT_FALSE (isNewerApplicationVersion (c.text)) << "what is no version is never offered";
        }
    }
    // The archive name is built from the version text as given, so a missing patch number is not
    // filled in.
    EXPECT_EQ (applicationArchiveName ("1.1"), "TyvoFirmware.Win.1.1.zip");
}

TEST (SelfUpdateVersion, OnlyVersionNumbersAboveTheRunningOneAreOffered)
{
    const auto running = appVersions::running();
    const auto newer = appVersions::newer();
    // The major number alone, such as "1" from "1.0.7". One above it must be offered even though
    // its minor and patch numbers are zero.
    const auto major = running.upToFirstOccurrenceOf (".", false, false);
    const struct
    {
        juce::String announced;
        bool offered;
    } cases[] = {
        { running, false },
        { newer, true },
        { appVersions::older(), false },
        { appVersions::nextMinor(), true },
        { running.upToLastOccurrenceOf (".", false, false), false }, // the part left out is 0
        { juce::String (major.getIntValue() + 1), true },
        { "255.255.255", true },
        { newer + "abc", false },
        { newer + ".1", false },
        { " " + newer, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.announced);
        EXPECT_EQ (isNewerApplicationVersion (c.announced), c.offered);
    }
}
