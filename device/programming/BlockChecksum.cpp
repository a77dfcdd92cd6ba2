/*
 * Runs the CRC the header describes over exactly 128 bytes, one bit per step. The feedback bit is
 * the register's top bit XORed with the byte's next bit.
 */
#include "device/programming/BlockChecksum.h"

uint8_t BlockCrc8 (const uint8_t* block)
{
    uint8_t crc = 0xFF;
    for (int i = 0; i < 128; ++i)
    {
        for (int bit = 0; bit < 8; ++bit)
        {
            const bool feedback = ((crc >> 7) ^ (block[i] >> bit)) & 1;
            crc = (uint8_t) (crc << 1);
            if (feedback)
                crc ^= 0x1D;
        }
    }
    return crc;
}
