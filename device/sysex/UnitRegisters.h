#pragma once

// The unit registers that the engine, the unit model and the programming routine share; the bits
// of the programming flags register are CSysExRegisters::REG_PGMSTAT_*. The other registers of
// the map stay with the code that decodes them.

#include <cstdint>

namespace sysex
{
constexpr uint16_t kRegControl = 5; // bit 4 routes the traffic to the module
constexpr uint16_t kRegProgramFlags = 9;
constexpr uint16_t kRegModuleCode = 16;
constexpr uint16_t kRegVantoCleared = 27;  // cleared when a Vanto is attached and let go; 0xA5 reads as 0
constexpr uint16_t kRegQuendaCleared = 34; // cleared in Quenda mode when attached and let go, and before programming
constexpr uint16_t kRegImageSize = 48;     // 48-51, least significant byte first
constexpr uint16_t kRegBlockCrc = 52;      // BlockCrc8 of the block that follows
constexpr uint16_t kRegVmDigSelect = 53;   // routes programming to a VM-DIG module
constexpr uint16_t kRegProgramState = 56;  // 56-58: state, error, progress in percent
constexpr uint16_t kRegProgramError = 57;
constexpr uint16_t kRegProgramProgress = 58;
} // namespace sysex
