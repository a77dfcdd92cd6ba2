#include "device/PackedSerialNumber.h"

juce::String packedSerialText (uint32_t serial)
{
    const unsigned long modelCode = serial >> 24;
    const long fieldA = (long) (((serial >> 20) & 0xF) | ((serial >> 14) & 0x30)); // bits 18-19 are its top two
    const long fieldB = (long) ((serial >> 12) & 0x3F);
    const long unitNumber = (long) (serial & 0xFFF);
    return juce::String::formatted ("%02lx%02ld%02ld%04ld", modelCode, fieldA, fieldB, unitNumber);
}
