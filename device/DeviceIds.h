#pragma once

// The DeviceIDs that code outside the model tables tests for: what a unit reports in its register 1
// (its family) and the Talun card's ID. The names of every ID stay with the row texts.

#include <cstdint>

// The Talun card's DeviceID, which is also its model code.
constexpr uint8_t TALUN_DEVICE_ID = 97;
// The Orelle 16 and 8 in their own mode.
constexpr uint8_t ORELLE16_DEVICE_ID = 0x26;
constexpr uint8_t ORELLE8_DEVICE_ID = 0x27;
constexpr uint8_t VANTO_DEVICE_ID = 0x31;
// A Quenda, and the ID an Orelle in Quenda mode reports in its register 6.
constexpr uint8_t QUENDA_DEVICE_ID = 0x60;
