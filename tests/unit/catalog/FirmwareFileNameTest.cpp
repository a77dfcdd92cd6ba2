#include <gtest/gtest.h>

#include "app/catalog/FirmwareFileName.h"

namespace
{
struct NameCase
{
    const char* name;
    bool parses;
    uint8_t deviceId;
    uint16_t number;
    uint8_t pcbRev;
};

const NameCase nameCases[] = {
    // The documented examples.
    { "OLF027A", true, 38, 2700, 1 },
    { "OL8031NC", true, 39, 3100, 0 },
    { "X16E1507A", true, 40, 1507, 1 },
    { "TALU0203NC", true, 97, 203, 0 },
    { "VCDN-0102B", true, 21, 102, 2 },
    { "VCUS_1_05", true, 50, 105, 0 },
    // One of every other tag.
    { "RXX00412C", true, 51, 412, 3 },
    { "VANT0100A", true, 49, 100, 1 },
    { "VMDI-0300A", true, 2, 300, 1 },
    { "VCB30105B", true, 22, 105, 2 },
    { "VCHD1500A", true, 24, 1500, 1 },
    { "VCMA0600A", true, 19, 600, 1 },
    { "VCTB0208NC", true, 20, 208, 0 },
    { "QBT00110A", true, 96, 110, 1 },
    // The number starts right after the tag, also when the tag ends in a zero.
    { "QBT01203B", true, 96, 1203, 2 },
    { "QBT0 203B", true, 96, 203, 2 },
    // The number is read like strtol reads it.
    { "VCDN- 102B", true, 21, 102, 2 },
    { "X16EABCDA", true, 40, 0, 1 },
    { "VCUS_2", false, 0, 0, 0 },
    { "VCUS_2_", true, 50, 200, 0 },
    // 16-bit arithmetic: 100 x 656 wraps to 64 (and its PCB position holds the digit '6').
    { "OLF0656A", true, 38, 64, 246 },
    // The PCB letter is its code minus 64 in 8 bits; the end of the name counts as code 0.
    { "X16E1507", true, 40, 1507, 192 },
    { "VCDN-0102", true, 21, 102, 192 },
    { "X16E1507a", true, 40, 1507, 33 },
    { "X16E150 0", true, 40, 150, 240 },
    { "X16E1507N", true, 40, 1507, 14 },
    // Unknown tags and names cut short of their PCB letter.
    { "x16e1507A", false, 0, 0, 0 },
    { "README", false, 0, 0, 0 },
    { "X16", false, 0, 0, 0 },
    { "", false, 0, 0, 0 },
    { "X16E", false, 0, 0, 0 },
    { "X16E150", false, 0, 0, 0 },
    { "OLF02", false, 0, 0, 0 },
    { "VCDN-010", false, 0, 0, 0 },
};
} // namespace

TEST (FirmwareFileName, ParsesTagNumberAndPcb)
{
    for (const auto& c : nameCases)
    {
        SCOPED_TRACE (c.name);
        uint8_t deviceId = 0xAA, pcbRev = 0xAA;
        uint16_t number = 0xAAAA;
        ASSERT_EQ (parseFirmwareFileName (c.name, deviceId, number, pcbRev), c.parses);
        if (c.parses)
        {
            EXPECT_EQ (deviceId, c.deviceId);
            EXPECT_EQ (number, c.number);
            EXPECT_EQ (pcbRev, c.pcbRev);
        }
        else
        {
            EXPECT_EQ (deviceId, 0xAA);
            EXPECT_EQ (number, 0xAAAA);
            EXPECT_EQ (pcbRev, 0xAA);
        }
    }
}

TEST (FirmwareFileName, SplitsNumberIntoMajorAndMinor)
{
    const struct
    {
        uint16_t number;
        uint8_t major, minor;
    } cases[] = { { 0, 0, 0 }, { 7, 7, 0 }, { 99, 99, 0 }, { 100, 1, 0 }, { 1507, 15, 7 }, { 2700, 27, 0 }, { 65535, 143, 35 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        uint8_t major = 0xAA, minor = 0xAA;
        splitFirmwareNumber (c.number, major, minor);
        EXPECT_EQ (major, c.major);
        EXPECT_EQ (minor, c.minor);
    }
}
