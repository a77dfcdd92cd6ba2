#pragma once

#include <cstdint>

// The checksum of one 128-byte firmware block: CRC-8, polynomial 0x1D, start 0xFF, no final XOR,
// each byte fed least significant bit first into a left-shifting register.
uint8_t BlockCrc8 (const uint8_t* block);
