#pragma once

// The simulated unit's registers that its engines read and set, with the bits and values they give
// meaning to. The simulator keeps its own names for them; the register image a profile starts from
// is laid out in UnitProfiles.cpp.

#include <cstdint>

namespace sim
{
constexpr int kRegFamily = 1;
constexpr int kRegModuleSelect = 5; // bit 4: the traffic is for the module
constexpr int kRegMode = 6;         // the Quenda family code in an Orelle in Quenda mode
constexpr int kRegStatus = 9;
constexpr int kRegModule = 16;
constexpr int kRegSlot4 = 25;
constexpr int kRegImageSize = 48; // 48-51, least significant first
constexpr int kRegBlockCheck = 52;
constexpr int kRegVmDigSelect = 53;
constexpr int kRegState = 56;
constexpr int kRegError = 57;
constexpr int kRegProgress = 58;
constexpr int kRegReadBack = 128; // where a returned block is reported

constexpr uint8_t kModuleSelectBit = 0x10;
constexpr uint8_t kVmDigSelected = 5; // in kRegVmDigSelect
constexpr uint8_t kVmDigInSlot = 2;   // in kRegSlot4

// Bits of register 9 as the unit uses them.
namespace flags
{
constexpr uint8_t Busy = 0x01;
constexpr uint8_t Status = 0x3F;
constexpr uint8_t Bank = 0x80;
} // namespace flags
} // namespace sim
