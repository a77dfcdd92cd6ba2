#include <gtest/gtest.h>

#include "app/update/SelfUpdateVersion.h"

TEST (SelfUpdateVersion, OnlyVersionNumbersAboveTheRunningOneAreOffered)
{
    const struct
    {
        const char* announced;
        std::optional<int32_t> value;
        bool offered;
    } cases[] = {
        { "1.0.7", 0x10007, false }, // the running version
        { "1.0.8", 0x10008, true },
        { "1.1", 0x10100, true }, // the part left out is 0, not the minor again
        { "2", 0x20000, true },
        { "", std::nullopt, false },
        { "0.300.0", std::nullopt, false }, // 300 would spill into the major byte
        { "1.0.8abc", std::nullopt, false },
        { "1.0.6", 0x10006, false },
        { "0.255.255", 0xFFFF, false },
        { "255.255.255", 0xFFFFFF, true },
        { "1.0.8.1", std::nullopt, false },
        { "1..8", std::nullopt, false },
        { "1.0.", std::nullopt, false },
        { ".1", std::nullopt, false },
        { "../1", std::nullopt, false },
        { "1.0.8/../../x", std::nullopt, false },
        { " 1.0.8", std::nullopt, false },
        { "+1.0.8", std::nullopt, false },
        { "0001.0.8", std::nullopt, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.announced);
        EXPECT_EQ (applicationVersionValue (c.announced), c.value);
        EXPECT_EQ (isNewerApplicationVersion (c.announced), c.offered);
    }
    EXPECT_EQ (applicationArchiveName ("1.1"), "TyvoFirmware.Win.1.1.zip");
}
