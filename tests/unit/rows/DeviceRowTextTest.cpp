/*
 * Checks the text helpers that fill a device row's columns and the card-scan rules, each against a
 * table of inputs and their exact results. The helpers cover serial numbers, firmware versions,
 * firmware dates and product names; the card-scan rules cover driver versions and listed cards.
 * The date table runs under three time zones through ScopedTimeZone, which swaps the process's TZ
 * and puts it back, so the date text is shown not to move with the local offset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/rows/DeviceRowText.h"
#include "app/scan/CardScanRules.h"

TEST (DeviceRowText, SerialNumbers)
{
    // Each row with text pairs a serial with a model byte equal to the serial's top byte; the same
    // serial under model 0x0B, and the all-zero and all-ones rows, give "-".
    const struct
    {
        uint32_t serial;
        uint8_t model;
        const char* text;
    } table[] = {
        { 0x0A76D07B, 0x0A, "0a23450123" }, { 0x0A76D07B, 0x0B, "-" },          { 0, 0, "-" },
        { 0xFFFFFFFF, 0xFF, "-" },          { 0x613C2567, 0x61, "6151021383" }, { 0x28FFFFFF, 0x28, "2863634095" },
    };
    for (const auto& row : table)
        EXPECT_EQ (serialNumberText (row.serial, row.model), row.text) << std::hex << row.serial;
}

TEST (DeviceRowText, FirmwareVersions)
{
    // The minor is printed as a plain decimal number, so 6.10 stays distinct from 6.1.
    EXPECT_EQ (firmwareVersionText (6, 5), "6.5");
    EXPECT_EQ (firmwareVersionText (6, 10), "6.10");
}

namespace
{
// The process's time zone for one scope.
struct ScopedTimeZone
{
    // tzset must follow each change of TZ so the C library's local-time conversions read the new
    // zone.
    explicit ScopedTimeZone (const char* zone)
    {
        // When TZ is not set, saved stays empty and the destructor unsets TZ instead of setting
        // it.
        if (const char* old = std::getenv ("TZ"))
            saved = old;
        ::setenv ("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved.empty())
            ::unsetenv ("TZ");
        else
            ::setenv ("TZ", saved.c_str(), 1);
        ::tzset();
    }
    std::string saved;
};
} // namespace

// A date is midnight of that day in local time: the same text in a zone with summer time eight
// hours west of UTC, and east of it, as in UTC.
TEST (DeviceRowText, FirmwareDates)
{
    // date goes in and may be rewritten: stored is what the call leaves in it, and invalid is what
    // it reports.
    const struct
    {
        uint32_t date;
        uint8_t deviceId;
        uint8_t hi;
        uint8_t lo;
        const char* text;
        bool invalid;
        // For DeviceID 22 at firmware 1.0 to 1.7, an invalid date is replaced by that version's
        // built-in date, with 1.4 and 1.5 sharing 0x3828; any other version or DeviceID leaves 0.
        // A date of 0 reads "Unknown" but is not flagged invalid.
        uint32_t stored;
    } table[] = {
        { 0x9924, 40, 6, 5, "Sep 04, 2025", false, 0x9924 },
        { 0x9904, 40, 6, 5, "Sep 04, 2009", false, 0x9904 },
        { 0x8121, 40, 6, 5, "Jan 01, 2024", false, 0x8121 },
        { 0, 40, 6, 5, "Unknown", false, 0 },
        { 0xFFFF, 40, 6, 5, "Unknown", true, 0 },
        // The built-in dates of early VC-TB3 firmware, 1.0 to 1.7.
        { 0xFFFF, 22, 1, 0, "May 30, 2019", true, 0x353E },
        { 0xFFFF, 22, 1, 1, "Jun 01, 2019", true, 0x3621 },
        { 0xFFFF, 22, 1, 2, "Jun 04, 2019", true, 0x3624 },
        { 0xFFFF, 22, 1, 3, "Jul 31, 2019", true, 0x373F },
        { 0xFFFF, 22, 1, 4, "Aug 08, 2019", true, 0x3828 },
        { 0xFFFFFFFF, 22, 1, 5, "Aug 08, 2019", true, 0x3828 },
        { 0xFFFF, 22, 1, 6, "Oct 10, 2019", true, 0x3A2A },
        { 0xFFFF, 22, 1, 7, "Jun 08, 2020", true, 0x4628 },
        { 0xFFFF, 22, 1, 8, "Unknown", true, 0 },
        { 0xFFFF, 22, 0, 255, "Unknown", true, 0 },
        { 0xFFFF, 20, 1, 5, "Unknown", true, 0 },
    };
    // POSIX TZ strings count hours west of UTC, so the second zone is eight hours behind with
    // summer time and "YST-13" is thirteen hours ahead.
    for (const char* zone : { "UTC0", "XST8XDT,M3.2.0,M11.1.0", "YST-13" })
    {
        const ScopedTimeZone timeZone (zone);
        for (const auto& row : table)
        {
            SCOPED_TRACE (testing::Message() << zone << " " << std::hex << row.date << " " << (int) row.hi << "." << (int) row.lo);
            uint32_t date = row.date;
            // invalid starts as the opposite of the expected flag, so the check passes only if the
            // call writes it.
            bool invalid = ! row.invalid;
            EXPECT_EQ (firmwareDateText (date, row.deviceId, row.hi, row.lo, invalid), row.text);
            EXPECT_EQ (invalid, row.invalid);
            EXPECT_EQ (date, row.stored);
        }
    }
}

// A few names of each kind, not the table itself: a card, a unit, a module, a unit with its module
// (family in the high byte), and IDs that name nothing, shown in four hexadecimal digits, also where
// each byte alone would be known.
TEST (DeviceRowText, ProductNames)
{
    // Unknown IDs are shown as four lowercase hexadecimal digits, so 97 reads [0061] and 0x2A
    // reads [002a].
    const struct
    {
        uint16_t value;
        const char* name;
    } table[] = {
        { 40, "Tyvo DX16e" },     { 38, "Orelle-16" },           { 19, "VC-MADI" },         { 0x2713, "Orelle 8-MADI" },
        { 0x6016, "Quenda-TB3" }, { 0x3113, "Unknown! [3113]" }, { 97, "Unknown! [0061]" }, { 0x002A, "Unknown! [002a]" },
    };
    for (const auto& row : table)
        EXPECT_STREQ (getProductName (row.value), row.name) << std::hex << row.value;

    // Unknown values share one buffer: the next unknown value overwrites the text.
    const char* first = getProductName (0xABCD);
    // first still points into the shared buffer, so after this call it reads the newer text; a
    // caller must copy the text before the next lookup.
    EXPECT_STREQ (getProductName (0x0001), "Unknown! [0001]");
    EXPECT_STREQ (first, "Unknown! [0001]");
}

// In this table, 2.0 is accepted from build 24 letter 2 on, along with any 3.x. It is refused at
// build 24 letters 0 and 1 and at build 23, and so are 2.1, 1.9 and 4.0.
TEST (CardScanRules, DriverVersions)
{
    const struct
    {
        uint8_t major, minor, build, letter;
        bool accepted;
    } table[] = {
        { 2, 0, 24, 1, false }, { 2, 0, 24, 2, true }, { 2, 0, 25, 0, true },  { 2, 0, 23, 9, false }, { 2, 1, 30, 0, false },
        { 3, 0, 0, 0, true },   { 4, 0, 0, 0, false }, { 1, 9, 99, 0, false }, { 2, 0, 24, 0, false }, { 3, 255, 255, 255, true },
    };
    for (const auto& row : table)
    {
        const uint32_t v = (uint32_t) row.major << 24 | (uint32_t) row.minor << 16 | (uint32_t) row.build << 8 | row.letter;
        EXPECT_EQ (isDriverVersionAccepted (v), row.accepted) << std::hex << v;
    }
}

// 0x28, 0x29 and 0x30 give DeviceID 40 and 0x33 and 0x34 give 51, each keeping the ID as model
// code. The family-coded IDs ending in 0x14 give 20 and those ending in 0x16 give 22, yet 0x16
// alone and 0x2616 are not listed.
TEST (CardScanRules, ListedCards)
{
    const struct
    {
        uint16_t id;
        bool listed;
        uint8_t deviceId;
        uint8_t modelCode;
    } table[] = {
        { 0x28, true, 40, 0x28 }, { 0x29, true, 40, 0x29 }, { 0x30, true, 40, 0x30 }, { 0x33, true, 51, 0x33 }, { 0x34, true, 51, 0x34 },
        { 0x61, true, 97, 97 },   { 0x14, true, 20, 20 },   { 0x2614, true, 20, 20 }, { 0x2714, true, 20, 20 }, { 0x3114, true, 20, 20 },
        { 0x6014, true, 20, 20 }, { 0x3116, true, 22, 22 }, { 0x6016, true, 22, 22 }, { 0, false, 0, 0 },       { 0x16, false, 0, 0 },
        { 0x20, false, 0, 0 },    { 0x25, false, 0, 0 },    { 0x2616, false, 0, 0 },  { 0x40, false, 0, 0 },
    };
    for (const auto& row : table)
    {
        // Both outputs start at 0, so an unlisted ID passes only if it leaves them 0 or writes 0.
        uint8_t deviceId = 0, modelCode = 0;
        EXPECT_EQ (cardRowIdentity (row.id, deviceId, modelCode), row.listed) << std::hex << row.id;
        EXPECT_EQ (deviceId, row.deviceId) << std::hex << row.id;
        EXPECT_EQ (modelCode, row.modelCode) << std::hex << row.id;
    }
}
