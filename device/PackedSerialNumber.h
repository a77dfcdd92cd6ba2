#pragma once

// The ten-character text of a PackedSerialNumber: the model code in hexadecimal, then field A,
// field B and the unit number in decimal ("%02lx%02ld%02ld%04ld"). Whether the value is a serial
// number at all is the caller's decision.

#include <cstdint>

#include <juce_core/juce_core.h>

juce::String packedSerialText (uint32_t serial);

// 0 and 0xFFFFFFFF stand for "no serial number": never a device's identity, never a duplicate.
constexpr bool isSerialNumber (uint32_t serial) { return serial != 0 && serial != 0xFFFFFFFF; }
