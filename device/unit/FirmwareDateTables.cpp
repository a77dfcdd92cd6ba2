/*
 * Looks up firmware dates from fixed tables indexed by version, and any version outside a table
 * yields 0.
 */
#include "device/unit/FirmwareDateTables.h"

#include <iterator>

uint16_t OrelleFirmwareDate (uint8_t major)
{
    static const uint16_t byMajor[] = {
        0x4A1F, 0x5219, 0x5219, 0x5314, 0x5407, 0x5412, 0x5416, 0x5419, //  0- 7
        0x541A, 0x570D, 0x5713, 0x591A, 0x5A04, 0x5C0C, 0x6815, 0x6907, //  8-15
        0x6913, 0x7414, 0x760B, 0,      0,      0x8408, 0x8A16, 0x8C08, // 16-23
        0x9903, 0xB606, 0xC201, 0xC40D, 0xD411, 0,      0,      0xFB10, // 24-31
    };
    // Majors 0-31 index the table, and 32 or above gives 0, the same value some table entries
    // hold.
    return major < std::size (byMajor) ? byMajor[major] : 0;
}

uint16_t VantoFirmwareDate (uint8_t major, uint8_t minor)
{
    static const uint16_t byMajor[] = { 0xC101, 0xC201, 0xC20F, 0xC21B, 0xC403, 0xCB0E };
    static const uint16_t major6ByMinor[] = { 0xC31A, 0xC409, 0xCC09 };
    // Majors 0-5 use the first table and major 6 indexes the second by minor 0-2. Any other
    // version, such as major 6 minor 3, gives 0.
    if (major < std::size (byMajor))
        return byMajor[major];
    if (major == 6 && minor < std::size (major6ByMinor))
        return major6ByMinor[minor];
    return 0;
}
