/*
 * Packs, unpacks and prints the serial number whose layout the header gives; unpacking and then
 * packing gives back the same 32 bits.
 */
#include "device/PackedSerialNumber.h"

uint32_t packSerialNumber (const PackedSerialFields& f)
{
    // Field A 0x25 goes in as 5 in bits 20-23 and as 0x20 << 14 in bit 19.
    return (uint32_t) f.modelCode << 24 | (uint32_t) (f.fieldA & 0x0F) << 20 | (uint32_t) (f.fieldA & 0x30) << 14 |
           (uint32_t) (f.fieldB & 0x3F) << 12 | (uint32_t) (f.unitNumber & 0xFFF);
}

PackedSerialFields unpackSerialNumber (uint32_t serial)
{
    PackedSerialFields f;
    f.modelCode = (uint8_t) (serial >> 24);
    f.fieldA = (uint8_t) (((serial >> 20) & 0x0F) | ((serial >> 14) & 0x30));
    f.fieldB = (uint8_t) ((serial >> 12) & 0x3F);
    f.unitNumber = (uint16_t) (serial & 0xFFF);
    return f;
}

juce::String packedSerialText (uint32_t serial)
{
    const auto f = unpackSerialNumber (serial);
    // Model code 0x26, field A 5, field B 12 and unit 34 print as "2605120034".
    return juce::String::formatted ("%02lx%02ld%02ld%04ld", (unsigned long) f.modelCode, (long) f.fieldA, (long) f.fieldB,
                                    (long) f.unitNumber);
}
