#pragma once

// The decisions of the card scan that depend on values alone.

#include <cstdint>

// Control 246: major in bits 24-31, minor 16-23, build 8-15, letter 0-7 (1 = "a").
// 3.x, or 2.0 from build 24b on.
bool isDriverVersionAccepted (uint32_t version);

// The row identity of a listed card: false for every device ID that gives no row.
bool cardRowIdentity (uint16_t driverDeviceId, uint8_t& deviceId, uint8_t& modelCode);
