#pragma once

// Plug-in modules report no firmware date of their own; these are the release dates of the module
// firmware versions we know.

#include <cstdint>

// A 16-bit firmware date: day in bits 0-4, bits 4-6 of (year - 2000) in bits 5-7, month in bits 8-11,
// bits 0-3 of (year - 2000) in bits 12-15. 0xFFFF means no date.
using PackedDate = uint16_t;

PackedDate makePackedDate (uint8_t month, uint8_t day, uint16_t year);

// 0 (not 0xFFFF) when the module or the version is not in the tables.
PackedDate lookupModuleFirmwareDate (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo);
