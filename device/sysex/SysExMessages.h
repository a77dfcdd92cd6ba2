#pragma once

// The byte forms of the register protocol: F0, the identity bytes 00 01 54, a body of 7-bit bytes,
// F7. Builders write into a caller's buffer and return the message length; nothing here touches a
// transport.

#include <cstddef>
#include <cstdint>

namespace sysex
{
constexpr uint8_t kStart = 0xF0;
constexpr uint8_t kEnd = 0xF7;
constexpr uint8_t kIdentity[3] = { 0x00, 0x01, 0x54 };

constexpr uint8_t kCommandWrite = 0;
constexpr uint8_t kCommandRead = 13;
constexpr uint8_t kCommandReply = 14;
constexpr uint8_t kCommandBlock = 15;

// Programming commands, sent as special commands.
constexpr uint8_t kCommandErase = 3;
constexpr uint8_t kCommandBlockFollows = 4;
constexpr uint8_t kCommandVerifyBlock = 5;
constexpr uint8_t kCommandSelectProm1 = 6; // also bank 0 of an Orelle
constexpr uint8_t kCommandSelectProm2 = 7; // also bank 1
constexpr uint8_t kCommandActivateBank0 = 8;
constexpr uint8_t kCommandActivateBank1 = 9;
constexpr uint8_t kCommandAbort = 11;
constexpr uint8_t kCommandBegin = 12; // before an erase and before every block

constexpr int kShortLength = 8;
constexpr int kLongReadLength = 11;
constexpr int kLongWriteLength = 10;
constexpr int kBlockBytes = 128;
constexpr int kBlockMessageLength = 152;
constexpr int kShortReplyHeader = 7;
constexpr int kLongReplyHeader = 10;

// Byte 4's low three bits all set mark the long forms.
constexpr bool isLongForm (uint8_t byte4)
{
    return (byte4 & 0x07) == 0x07;
}
constexpr bool isRegisterReply (uint8_t byte4)
{
    return (byte4 & 0x78) == 0x70;
}

int buildShort (uint8_t* out, uint8_t command, uint8_t address, uint8_t data, uint8_t page);
int buildLongRead (uint8_t* out, uint16_t firstRegister, uint16_t count);
int buildLongWrite (uint8_t* out, uint16_t reg, uint8_t value);

// The check byte of a special command: fed with c and its complement address, without feedback
// from the register's top bit.
uint8_t specialCommandAddress (uint8_t command);
uint8_t specialCommandCheck (uint8_t command);
int buildSpecialCommand (uint8_t* out, uint8_t command);

// 128 data bytes after the 4-bit command 15, cut into 7-bit groups.
int buildBlock (uint8_t* out, const uint8_t* block);

// Bytes that n values take in the 7-bit stream of a reply.
constexpr size_t streamLength (size_t values)
{
    return (8 * values + 6) / 7;
}
size_t encodeStream (uint8_t* out, const uint8_t* values, size_t count);
// Reads count values from streamLength(count) wire bytes.
void decodeStream (uint8_t* values, const uint8_t* wire, size_t count);

struct ReplyHeader
{
    uint16_t firstRegister = 0;
    uint16_t count = 0; // values - 1
    int headerLength = 0;
};
// Decodes the header of a register-data reply; the message must hold headerLength bytes.
ReplyHeader decodeReplyHeader (const uint8_t* message);
constexpr int replyHeaderLength (uint8_t byte4)
{
    return isLongForm (byte4) ? kLongReplyHeader : kShortReplyHeader;
}

// CRC-8, polynomial 0x1D, initial 0xFF, no final XOR, bytes fed least significant bit first.
uint8_t BlockCrc8 (const uint8_t* block);
} // namespace sysex
