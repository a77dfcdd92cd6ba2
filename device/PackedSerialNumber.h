#pragma once

// The 32-bit packed serial number shared by cards, units, modules and the command line: the model
// code in bits 24-31, the 6-bit field A with its low four bits in bits 20-23 and its top two in
// bits 18-19, the 6-bit field B in bits 12-17 and the 12-bit unit number in bits 0-11. Its text is
// the model code in hexadecimal, then field A, field B and the unit number in decimal
// ("%02lx%02ld%02ld%04ld"). Whether a value is a serial number at all is the caller's decision.

#include <cstdint>

#include <juce_core/juce_core.h>

// What a device without a serial number reports.
constexpr uint32_t NO_SERIAL_NUMBER = 0xFFFFFFFF;

// 0 (never set) and NO_SERIAL_NUMBER are not serial numbers: two devices with either are not duplicates.
constexpr bool isSerialNumber (uint32_t serial)
{
    return serial != 0 && serial != NO_SERIAL_NUMBER;
}

struct PackedSerialFields
{
    uint8_t modelCode = 0;
    uint8_t fieldA = 0;      // 6 bits
    uint8_t fieldB = 0;      // 6 bits
    uint16_t unitNumber = 0; // 12 bits
};

// Bits beyond each field's width are dropped.
uint32_t packSerialNumber (const PackedSerialFields& fields);
PackedSerialFields unpackSerialNumber (uint32_t serial);

juce::String packedSerialText (uint32_t serial);
