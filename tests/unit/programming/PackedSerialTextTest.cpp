#include <gtest/gtest.h>

#include "device/PackedSerialNumber.h"

TEST (PackedSerialText, SplitsTheFields)
{
    const struct
    {
        uint32_t serial;
        const char* text;
    } cases[] = {
        { 0x0A76D07B, "0a23450123" }, // hexadecimal model code in lower case
        { 0x613C2567, "6151021383" }, // field A takes bits 18-19 as its top two bits
        { 0x61000000, "6100000000" },
        { 0xFFFFFFFF, "ff63634095" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (packedSerialText (c.serial), c.text) << std::hex << c.serial;
}
