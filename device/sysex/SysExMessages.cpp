/*
 * Lays the protocol's fields into 7-bit body bytes between the framing written by frame and kEnd,
 * and reads reply headers and value streams back. packGroups serves both firmware blocks and reply
 * streams, and decodeStream undoes it.
 */
#include "device/sysex/SysExMessages.h"

namespace sysex
{
namespace
{
int frame (uint8_t* out)
{
    out[0] = kStart;
    out[1] = kIdentity[0];
    out[2] = kIdentity[1];
    out[3] = kIdentity[2];
    return 4;
}

// Leading bits, then the bytes most significant bit first, cut into 7-bit groups; the last group is
// filled with zero bits.
size_t packGroups (uint8_t* out, const uint8_t* bytes, size_t count, uint32_t lead, int leadBits)
{
    // bits counts the low bits of acc that are not yet sent. A block's 4 lead bits and 1024 data
    // bits make 146 full groups and one padded group, so the message is 4 + 147 + 1 = 152 bytes,
    // which is kBlockMessageLength.
    size_t n = 0;
    uint32_t acc = lead;
    int bits = leadBits;
    for (size_t i = 0; i < count; ++i)
    {
        acc = (acc << 8) | bytes[i];
        bits += 8;
        while (bits >= 7)
        {
            bits -= 7;
            out[n++] = (uint8_t) ((acc >> bits) & 0x7F);
        }
    }
    if (bits > 0)
        out[n++] = (uint8_t) ((acc << (7 - bits)) & 0x7F);
    return n;
}
} // namespace

int buildShort (uint8_t* out, uint8_t command, uint8_t address, uint8_t data, uint8_t page)
{
    int n = frame (out);
    // The command's 4 bits, the address's 8, the data's 8 and the page bit make 21 bits, spread
    // over three body bytes.
    out[n++] = (uint8_t) (((command & 0x0F) << 3) | (address >> 5));
    out[n++] = (uint8_t) (((address & 0x1F) << 2) | (data >> 6));
    out[n++] = (uint8_t) (((data & 0x3F) << 1) | (page & 1));
    out[n++] = kEnd;
    return n;
}

int buildLongRead (uint8_t* out, uint16_t firstRegister, uint16_t count)
{
    int n = frame (out);
    // Register and count are 16 bits each, split 7, 7, 2 and 5, 7, 4. Register 8191 gives 0x0F and
    // 0x7F, then 0x60 plus the count's top bits.
    out[n++] = (uint8_t) ((kCommandRead << 3) | 0x07);
    out[n++] = (uint8_t) (firstRegister >> 9);
    out[n++] = (uint8_t) ((firstRegister >> 2) & 0x7F);
    out[n++] = (uint8_t) (((firstRegister & 3) << 5) | (count >> 11));
    out[n++] = (uint8_t) ((count >> 4) & 0x7F);
    out[n++] = (uint8_t) ((count & 0x0F) << 3);
    out[n++] = kEnd;
    return n;
}

int buildLongWrite (uint8_t* out, uint16_t reg, uint8_t value)
{
    int n = frame (out);
    out[n++] = (uint8_t) ((kCommandWrite << 3) | 0x07);
    out[n++] = (uint8_t) (reg >> 9);
    out[n++] = (uint8_t) ((reg >> 2) & 0x7F);
    out[n++] = (uint8_t) (((reg & 3) << 5) | (value >> 3));
    out[n++] = (uint8_t) ((value & 7) << 4);
    out[n++] = kEnd;
    return n;
}

uint8_t specialCommandAddress (uint8_t command)
{
    // Command 3 gives 0xC in both nibbles, so its address is 0xCC.
    return (uint8_t) (((~command) & 0x0F) * 0x11);
}

uint8_t specialCommandCheck (uint8_t command)
{
    const uint8_t input[2] = { (uint8_t) (command & 0x0F), specialCommandAddress (command) };
    uint8_t reg = 0xFF;
    for (uint8_t byte : input)
        for (int bit = 0; bit < 8; ++bit)
        {
            reg = (uint8_t) (reg << 1);
            if ((byte >> bit) & 1)
                reg ^= 0x1D;
        }
    return reg;
}

int buildSpecialCommand (uint8_t* out, uint8_t command)
{
    // The command is masked once, so the address and the check byte come from the same four bits.
    command &= 0x0F;
    return buildShort (out, command, specialCommandAddress (command), specialCommandCheck (command), 0);
}

int buildBlock (uint8_t* out, const uint8_t* block)
{
    int n = frame (out);
    // The data starts inside the command's byte, unlike a reply's stream.
    n += (int) packGroups (out + n, block, kBlockBytes, kCommandBlock, 4);
    out[n++] = kEnd;
    return n;
}

size_t encodeStream (uint8_t* out, const uint8_t* values, size_t count)
{
    return packGroups (out, values, count, 0, 0);
}

void decodeStream (uint8_t* values, const uint8_t* wire, size_t count)
{
    size_t j = 0;
    int shift = 1;
    for (size_t i = 0; i < count; ++i)
    {
        // Value i takes the low 8 - shift bits of wire[j] and the top shift bits of the 7-bit
        // wire[j + 1]. For count 7 the last read is wire[7], the eighth of the streamLength(7)
        // bytes.
        values[i] = (uint8_t) (((wire[j] << shift) & 0xFF) | (wire[j + 1] >> (7 - shift)));
        ++j;
        if (++shift == 8)
        {
            // Seven values fill eight wire bytes: the eighth is used up already.
            ++j;
            shift = 1;
        }
    }
}

ReplyHeader decodeReplyHeader (const uint8_t* m)
{
    ReplyHeader h;
    // A short reply holds an 8-bit address plus a page bit worth 256, so it reaches only registers
    // 0 to 511, with at most 256 values.
    if (isLongForm (m[4]))
    {
        h.firstRegister = (uint16_t) ((m[5] << 9) | ((m[6] & 0x7F) << 2) | ((m[7] >> 5) & 3));
        h.count = (uint16_t) (((m[7] & 0x1F) << 11) | ((m[8] & 0x7F) << 4) | ((m[9] >> 3) & 0x0F));
        h.headerLength = kLongReplyHeader;
    }
    else
    {
        const int address = ((m[4] & 7) << 5) | (m[5] >> 2);
        h.count = (uint16_t) (((m[5] & 3) << 6) | (m[6] >> 1));
        h.firstRegister = (uint16_t) (address + ((m[6] & 1) ? 256 : 0));
        h.headerLength = kShortReplyHeader;
    }
    return h;
}

uint8_t BlockCrc8 (const uint8_t* block)
{
    uint8_t reg = 0xFF;
    for (int i = 0; i < kBlockBytes; ++i)
        for (int bit = 0; bit < 8; ++bit)
        {
            // Unlike in specialCommandCheck, the register's top bit feeds back here, XORed with
            // the data bit.
            const bool feedback = ((reg >> 7) ^ (block[i] >> bit)) & 1;
            reg = (uint8_t) (reg << 1);
            if (feedback)
                reg ^= 0x1D;
        }
    return reg;
}
} // namespace sysex
