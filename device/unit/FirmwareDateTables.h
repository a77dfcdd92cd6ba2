#pragma once

// Built-in firmware dates (PackedDate) of units that do not report their own.

#include <cstdint>

// 0 when the major has no entry.
uint16_t OrelleFirmwareDate (uint8_t major);
// Vanto units below PCB revision 4 with a major below 7; 0 for a combination the table lacks.
uint16_t VantoFirmwareDate (uint8_t major, uint8_t minor);
