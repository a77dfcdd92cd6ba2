/*
 * Checks the rules behind a row's update button. They cover turning a packed device firmware date
 * into text, deciding whether a device already runs a listed image, and choosing the button's
 * state, text and auto start from six inputs. Output flags start at the opposite of the expected
 * value, so each result is proven to be written.
 */
#include <gtest/gtest.h>

#include "app/rows/UpdateButtonRules.h"

namespace
{
// Packs a date as the device stores it. The day sits in bits 0-4 and the month in bits 8-11. The
// year offset from 2000 keeps its low four bits in 12-15 and the rest in 5-7. For 8 Aug 2019,
// offset 19 gives 0x3000 + 0x20 + 0x800 + 8 = 0x3828.
constexpr uint32_t packedDate (int year, int month, int day)
{
    const int offset = year - 2000;
    return uint32_t ((offset & 0xF) << 12 | (offset >> 4) << 5 | month << 8 | day);
}
} // namespace

TEST (UpdateButtonRules, DeviceDateTextNormalisesTheCalendar)
{
    // Fields beyond their range roll over: day 30 of February 2024 is March 1, since 2024 has 29
    // February days. Offset 100 still decodes, 101 is invalid, and so is 0xFFFF.
    const struct
    {
        uint32_t date;
        const char* text;
        bool invalid;
    } table[] = {
        { packedDate (2019, 8, 8), "Aug 08, 2019", false },
        { packedDate (2025, 9, 4), "Sep 04, 2025", false },  // year offset above 15 uses bits 5-7
        { 0, "Nov 30, 1999", false },                        // month 0, day 0 run back into 1999
        { packedDate (2024, 2, 30), "Mar 01, 2024", false }, // beyond the month's end
        { packedDate (2024, 13, 1), "Jan 01, 2025", false }, // month 13 is January of the next year
        { packedDate (2100, 1, 1), "Jan 01, 2100", false },  // offset 100 is still a date
        { packedDate (2101, 1, 1), "Unknown", true },
        { 0xFFFF, "Unknown", true },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << std::hex << row.date);
        // Starts opposite to the expected flag, so only a write by the call makes the check pass.
        bool invalid = ! row.invalid;
        EXPECT_EQ (deviceFirmwareDateText (row.date, invalid), row.text);
        EXPECT_EQ (invalid, row.invalid);
    }
}

TEST (UpdateButtonRules, UpToDateNeedsVersionAndExactDateText)
{
    FirmwareEntry entry;
    entry.fwRevHi = 6;
    entry.fwRevLo = 5;
    entry.date = "Sep 04, 2025";
    // Both version bytes must match and the date text must equal the entry's exactly, so a device
    // whose date reads "Unknown" is never up to date.
    EXPECT_TRUE (isUpToDate (6, 5, "Sep 04, 2025", entry));
    EXPECT_FALSE (isUpToDate (6, 5, "Sep 05, 2025", entry));
    EXPECT_FALSE (isUpToDate (6, 4, "Sep 04, 2025", entry));
    EXPECT_FALSE (isUpToDate (5, 5, "Sep 04, 2025", entry));
    EXPECT_FALSE (isUpToDate (6, 5, "Unknown", entry));
}

// With no download running, an out-of-date row is enabled, reading "Update" if the image is
// present and "Get Firmware" otherwise. An up-to-date row reads "Current" and opens only with the
// keys, a serial or AUTOUPDATE. A serial, and AUTOUPDATE with the image present, make it read
// "Update".
TEST (UpdateButtonRules, ButtonFollowsImageSwitchesKeysAndTheRowsDownload)
{
    const struct
    {
        bool upToDate, present, autoUpdate, serial, keys, download;
        bool enabled;
        const char* text;
        bool start;
    } table[] = {
        // out of date
        { false, false, false, false, false, false, true, "Get Firmware", false },
        { false, true, false, false, false, false, true, "Update", false },
        { false, true, false, false, true, false, true, "Update", false },
        // up to date
        { true, true, false, false, false, false, false, "Current", false },
        { true, false, false, false, false, false, false, "Current", false },
        { true, true, false, false, true, false, true, "Current", false },
        { true, false, false, false, true, false, true, "Get Firmware", false },
        // "SN=" opens every row
        { true, true, false, true, false, false, true, "Update", false },
        { true, false, false, true, false, false, true, "Get Firmware", false },
        // "AUTOUPDATE" starts a row whose image is present, unless it is up to date
        { false, true, true, false, false, false, true, "Downloading...", true },
        { true, true, true, false, false, false, true, "Update", false },
        { false, false, true, false, false, false, true, "Get Firmware", false },
        // the row's own download runs: nothing starts, whatever the switches and keys say
        { false, false, false, false, false, true, false, "Get Firmware", false },
        { false, true, false, false, false, true, false, "Update", false },
        { true, false, false, false, true, true, false, "Get Firmware", false },
        { true, false, false, true, false, true, false, "Get Firmware", false },
        { false, true, true, false, false, true, false, "Update", false },
        { true, true, true, false, false, true, false, "Update", false },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << "upToDate " << row.upToDate << " present " << row.present << " auto " << row.autoUpdate
                                         << " serial " << row.serial << " keys " << row.keys << " download " << row.download);
        UpdateButtonInputs in;
        in.upToDate = row.upToDate;
        in.imagePresent = row.present;
        in.autoUpdate = row.autoUpdate;
        in.serialGiven = row.serial;
        in.shiftCtrlAltHeld = row.keys;
        in.downloadRunning = row.download;
        // In this table, auto start happens only with AUTOUPDATE on, the image present, the row
        // out of date and no download running. A running download disables the button and picks
        // the text by image presence alone.
        const auto state = decideUpdateButton (in);
        EXPECT_EQ (state.enabled, row.enabled);
        EXPECT_EQ (state.text, row.text);
        EXPECT_EQ (state.startAutoUpdate, row.start);
    }
}
