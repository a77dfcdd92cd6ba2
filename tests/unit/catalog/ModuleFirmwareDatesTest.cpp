#include <gtest/gtest.h>

#include "app/catalog/ModuleFirmwareDates.h"

TEST (ModuleFirmwareDates, LooksUpExactVersionsOnly)
{
    const struct
    {
        uint8_t deviceId, major, minor;
        PackedDate expected;
    } cases[] = {
        { 24, 15, 0, 0x2227 }, // VC-HD, 7 February 2018
        { 24, 0, 0, 0x4A1F },  // VC-HD, 31 October 2004
        { 21, 1, 4, 0x992A },  // VC-DANTE, 10 September 2025
        { 21, 1, 0, 0x0C3F },  // VC-DANTE, 31 December 2016
        { 50, 0, 0, 0xB101 },  // VC-USB, 1 January 2011
        { 50, 10, 0, 0xC918 }, // VC-USB, 24 September 2012
        { 2, 1, 0, 0x1B26 },   // VM-DIG, 6 November 2017
        { 2, 3, 0, 0x4225 },   // VM-DIG, 5 February 2020
        { 19, 0, 0, 0x9101 },  // VC-MADI, 1 January 2009
        { 19, 6, 0, 0xBC1D },  // VC-MADI, 29 December 2011
        // No nearest-version rule, and no table for other devices.
        { 24, 16, 0, 0 },
        { 24, 15, 1, 0 },
        { 21, 1, 5, 0 },
        { 50, 11, 0, 0 },
        { 2, 4, 0, 0 },
        { 19, 7, 0, 0 },
        { 40, 15, 0, 0 },
        { 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << int (c.deviceId) << " " << int (c.major) << "." << int (c.minor));
        EXPECT_EQ (lookupModuleFirmwareDate (c.deviceId, c.major, c.minor), c.expected);
    }
}
