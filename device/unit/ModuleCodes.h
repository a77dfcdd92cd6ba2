#pragma once

// The codes a unit reports in its module register (16) for the plug-in module it carries; the
// programmable modules use the same number as their DeviceID in the catalog and on their rows.

#include <cstdint>

namespace modules
{
constexpr uint8_t kVmDig = 2;
constexpr uint8_t kVcMadi = 19;
constexpr uint8_t kVcDante = 21;
constexpr uint8_t kVcMadiAlt = 23; // an older VC-MADI, listed and programmed as kVcMadi
constexpr uint8_t kVcHd = 24;
constexpr uint8_t kUsb = 0x32;
} // namespace modules
