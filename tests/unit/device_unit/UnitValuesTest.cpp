/*
 * Tests the CMidiDevice getters that decode firmware, PCB, serial, module, PROM and date values
 * from its register mirror. Unit fills m_aRegisters from a map and has no transport, so each
 * getter's result depends only on the registers set. Which registers count depends on the model
 * code in register 1: 0x26 and 0x27 are read as Orelle, 0x31 as Vanto and 0x60 as Quenda. dateText
 * turns a packed 16-bit date into ISO text for comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "device/unit/CMidiDevice.h"

namespace
{
// A unit whose mirror holds the given registers; it has no transport.
struct Unit : CMidiDevice
{
    Unit (std::map<int, uint8_t> registers)
    {
        // Only the listed registers are written; every other register keeps whatever CMidiDevice
        // starts with.
        for (auto [reg, value] : registers)
            m_aRegisters[reg] = value;
    }
};

std::string dateText (uint16_t packed)
{
    // The low year bits are in bits 12-15 and the high ones in bits 5-7; for example, 0xC101 gives
    // year 2000 + 12, month (0xC1 & 0xF) = 1 and day 1, so "2012-01-01".
    const int year = 2000 + (((packed >> 12) & 0xF) | (((packed >> 5) & 7) << 4));
    char text[16];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02d", year, (packed >> 8) & 0xF, packed & 0x1F);
    return text;
}

TEST (UnitValues, FirmwarePcbAndSerial)
{
    // Major 5, minor 0x2B (low bits 3 in register 10, high bits 0xA in register 11), PCB 3.
    Unit vanto ({ { 1, 0x31 }, { 10, 0xC5 }, { 11, 0x3A }, { 12, 0x09 }, { 13, 0x25 }, { 14, 0x34 }, { 15, 0xF2 } });
    // The version packs as major << 8 | minor, so major 5 and minor 0x2B give 0x052B.
    EXPECT_EQ (vanto.GetFirmwareVersion(), 0x052B);
    EXPECT_EQ (vanto.GetPcbRevision(), 3);
    EXPECT_EQ (vanto.GetSerialNumber(), 0x31u << 24 | 0x5u << 20 | 0x2u << 18 | 0x09u << 12 | 0x234u);

    // An Orelle in Quenda mode reports model code 0x60.
    Unit quendaMode ({ { 1, 0x27 }, { 6, 0x60 }, { 12, 0x01 } });
    // Register 6 holding 0x60 replaces the model code from register 1 in the serial's top byte;
    // without it the top byte is register 1 itself.
    EXPECT_EQ (quendaMode.GetSerialNumber() >> 24, 0x60u);
    Unit orelle ({ { 1, 0x27 }, { 12, 0x01 } });
    EXPECT_EQ (orelle.GetSerialNumber() >> 24, 0x27u);

    // Register 12 holding 0x00 or 0xFF means no serial is set, and the getter then gives all ones.
    for (uint8_t none : std::initializer_list<uint8_t>{ 0x00, 0xFF })
    {
        Unit unit ({ { 1, 0x26 }, { 12, none }, { 13, 0x3F }, { 14, 0xFF } });
        EXPECT_EQ (unit.GetSerialNumber(), 0xFFFFFFFFu);
    }
}

TEST (UnitValues, Module)
{
    Unit madiAlt ({ { 1, 0x27 }, { 16, 23 }, { 17, 4 }, { 18, 2 }, { 20, 9 }, { 28, 0x05 }, { 29, 0x21 }, { 30, 0x56 }, { 31, 0x04 } });
    EXPECT_EQ (madiAlt.GetModuleCode(), 19);
    EXPECT_EQ (madiAlt.GetModuleSerialNumber(), 19u << 24 | 0x1u << 20 | 0x2u << 18 | 0x05u << 12 | 0x456u);
    // Module major 4 comes from register 17; register 20 holds 9 but is not used for an Orelle.
    EXPECT_EQ (madiAlt.GetModuleFirmwareVersion(), 0x0400); // an Orelle reports no module minor
    EXPECT_EQ (madiAlt.GetModulePcbRevision(), 2);

    Unit vanto ({ { 1, 0x31 }, { 16, 21 }, { 17, 4 }, { 20, 9 }, { 28, 0xFF } });
    EXPECT_EQ (vanto.GetModuleCode(), 21);
    // For a Vanto, register 20 is the module minor: 4 << 8 | 9 gives 0x0409.
    EXPECT_EQ (vanto.GetModuleFirmwareVersion(), 0x0409);
    // Register 28 holding 0xFF gives no module serial, shown as all ones.
    EXPECT_EQ (vanto.GetModuleSerialNumber(), 0xFFFFFFFFu);
    Unit quenda ({ { 1, 0x60 }, { 17, 1 }, { 20, 2 } });
    EXPECT_EQ (quenda.GetModuleFirmwareVersion(), 0x0102);
}

TEST (UnitValues, PromSelect)
{
    const struct
    {
        std::map<int, uint8_t> registers;
        uint8_t expected;
    } cases[] = {
        { { { 1, 0x31 }, { 4, 0x01 } }, 0 },
        { { { 1, 0x31 }, { 4, 0x03 } }, 1 },
        { { { 1, 0x31 }, { 4, 0x00 } }, 1 },
        { { { 1, 0x60 }, { 5, 0x10 } }, 0 },
        { { { 1, 0x60 }, { 5, 0x30 } }, 1 },
        { { { 1, 0x60 }, { 5, 0x00 } }, 1 },
        { { { 1, 0x26 }, { 6, 0x60 }, { 5, 0x10 } }, 0 },
        { { { 1, 0x26 }, { 4, 0x01 }, { 5, 0x10 } }, 1 }, // Orelle mode: always PROM2
    };
    for (const auto& c : cases)
        EXPECT_EQ (Unit (c.registers).GetPromSelect(), c.expected);
}

TEST (UnitValues, OrelleDatesByMajor)
{
    const std::map<int, std::string> table = {
        { 0, "2004-10-31" },  { 1, "2005-02-25" },  { 2, "2005-02-25" },  { 3, "2005-03-20" },  { 4, "2005-04-07" },  { 5, "2005-04-18" },
        { 6, "2005-04-22" },  { 7, "2005-04-25" },  { 8, "2005-04-26" },  { 9, "2005-07-13" },  { 10, "2005-07-19" }, { 11, "2005-09-26" },
        { 12, "2005-10-04" }, { 13, "2005-12-12" }, { 14, "2006-08-21" }, { 15, "2006-09-07" }, { 16, "2006-09-19" }, { 17, "2007-04-20" },
        { 18, "2007-06-11" }, { 21, "2008-04-08" }, { 22, "2008-10-22" }, { 23, "2008-12-08" }, { 24, "2009-09-03" }, { 25, "2011-06-06" },
        { 26, "2012-02-01" }, { 27, "2012-04-13" }, { 28, "2013-04-17" }, { 31, "2015-11-16" },
    };
    // All 64 values of a 6-bit major are tried; those missing from the table, such as 19, 20, 29
    // and 30, must give 0.
    for (int major = 0; major < 64; ++major)
    {
        SCOPED_TRACE (major);
        // Register 7-8 are ignored in Orelle mode.
        Unit unit ({ { 1, major % 2 ? 0x26 : 0x27 }, { 10, (uint8_t) (major | 0xC0) }, { 7, 0x11 }, { 8, 0x22 } });
        const auto it = table.find (major);
        if (it == table.end())
            EXPECT_EQ (unit.GetFirmwareDate(), 0);
        else
            EXPECT_EQ (dateText (unit.GetFirmwareDate()), it->second);
    }
    // Register 10 = 0x11 is major 17; 0x7414 unpacks to year 2007, month 4 and day 0x14 = 20,
    // matching the table's "2007-04-20".
    EXPECT_EQ (Unit ({ { 1, 0x26 }, { 10, 0x11 } }).GetFirmwareDate(), 0x7414);
}

TEST (UnitValues, VantoAndQuendaDates)
{
    const struct
    {
        const char* name;
        std::map<int, uint8_t> registers;
        uint16_t expected;
    } cases[] = {
        { "major 0", { { 1, 0x31 }, { 10, 0x00 }, { 11, 0x30 } }, 0xC101 },
        { "major 1", { { 1, 0x31 }, { 10, 0x01 }, { 11, 0x10 } }, 0xC201 },
        { "major 2", { { 1, 0x31 }, { 10, 0x02 } }, 0xC20F },
        { "major 3", { { 1, 0x31 }, { 10, 0x03 }, { 11, 0x20 } }, 0xC21B },
        { "major 4", { { 1, 0x31 }, { 10, 0xC4 } }, 0xC403 },
        { "major 5 PCB 3", { { 1, 0x31 }, { 10, 0x05 }, { 11, 0x30 } }, 0xCB0E },
        { "major 6 minor 0", { { 1, 0x31 }, { 10, 0x06 } }, 0xC31A },
        { "major 6 minor 1", { { 1, 0x31 }, { 10, 0x46 } }, 0xC409 },
        { "major 6 minor 2", { { 1, 0x31 }, { 10, 0x86 } }, 0xCC09 },
        { "major 6 minor 3", { { 1, 0x31 }, { 10, 0xC6 } }, 0 },
        { "major 6 minor 4", { { 1, 0x31 }, { 10, 0x06 }, { 11, 0x01 } }, 0 },
        { "PCB 4 reports its own", { { 1, 0x31 }, { 10, 0x05 }, { 11, 0x40 }, { 7, 0x2B }, { 8, 0x99 } }, 0x992B },
        { "major 7 reports its own", { { 1, 0x31 }, { 10, 0x07 }, { 7, 0x2A }, { 8, 0x89 } }, 0x892A },
        { "Quenda", { { 1, 0x60 }, { 7, 0x2B }, { 8, 0x99 } }, 0x992B },
        { "Orelle in Quenda mode", { { 1, 0x27 }, { 6, 0x60 }, { 10, 0x11 }, { 7, 0x2B }, { 8, 0x99 } }, 0x992B },
        { "unknown family", { { 1, 0x12 }, { 7, 0x2B }, { 8, 0x99 } }, 0 },
    };
    // Minor 4 is 1 << 2 from register 11 plus 0 from register 10; PCB 4, major 7 and Quenda take
    // their date as register 8 << 8 | register 7, and an unknown family gets 0.
    for (const auto& c : cases)
        EXPECT_EQ (Unit (c.registers).GetFirmwareDate(), c.expected) << c.name;
    // These pin what each packed Vanto date above means, so a wrong packing cannot go unnoticed.
    const std::map<uint16_t, std::string> texts = {
        { 0xC101, "2012-01-01" }, { 0xC201, "2012-02-01" }, { 0xC20F, "2012-02-15" }, { 0xC21B, "2012-02-27" }, { 0xC403, "2012-04-03" },
        { 0xCB0E, "2012-11-14" }, { 0xC31A, "2012-03-26" }, { 0xC409, "2012-04-09" }, { 0xCC09, "2012-12-09" },
    };
    for (const auto& [packed, text] : texts)
        EXPECT_EQ (dateText (packed), text);
}
} // namespace
