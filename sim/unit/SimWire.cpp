/*
 * Encodes and decodes the register protocol: F0, three identity bytes, a body of 7-bit groups,
 * then F7. BitString holds the body as a sequence of bits written most significant first and
 * packed seven per group, so fields need not line up with bytes. decodeWire checks the framing and
 * identity, reads a 4-bit command and then the fields that command and a 3-bit marker call for. It
 * accepts a message only if the body has exactly that layout's group count and zero padding, and
 * encodeReply builds replies the same way in reverse. expectedCheck and blockCheck give the check
 * bytes for special commands and for blocks.
 */
#include "sim/unit/SimWire.h"

#include <cstdio>

namespace sim
{
namespace
{
const uint8_t kOurIdentity[3] = { 0x00, 0x01, 0x54 };
} // namespace

void BitString::append (uint32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        bits.push_back (((value >> i) & 1u) != 0);
}

std::vector<uint8_t> BitString::toGroups() const
{
    std::vector<uint8_t> out;
    // Each group takes the next seven bits, most significant first, and the last is padded with
    // zeros at its low end. Ten bits, for example, make two groups, the second holding bits 7 to 9
    // and then four zeros.
    for (size_t i = 0; i < bits.size(); i += 7)
    {
        uint8_t group = 0;
        for (size_t k = 0; k < 7; ++k)
            group = (uint8_t) ((group << 1) | ((i + k < bits.size() && bits[i + k]) ? 1 : 0));
        out.push_back (group);
    }
    return out;
}

BitString BitString::fromGroups (const uint8_t* groups, size_t n)
{
    BitString s;
    // Only the low seven bits of each group carry data.
    for (size_t i = 0; i < n; ++i)
        s.append (groups[i] & 0x7F, 7);
    return s;
}

bool BitString::take (int width, uint32_t& value)
{
    // A read past the end fails and leaves both cursor and value unchanged.
    if (remaining() < (size_t) width)
        return false;
    value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 1) | (bits[cursor++] ? 1u : 0u);
    return true;
}

bool BitString::restIsZero() const
{
    for (size_t i = cursor; i < bits.size(); ++i)
        if (bits[i])
            return false;
    return true;
}

uint8_t expectedCheck (uint8_t command, uint8_t address)
{
    // Sixteen input bits, the command's byte first, each byte least significant bit first.
    const uint16_t input = (uint16_t) (command | address << 8);
    // Starting from 0xFF, each step shifts left, dropping bit 7, and XORs in 0x1D when the input
    // bit is 1.
    unsigned reg = 0xFF;
    for (int i = 0; i < 16; ++i)
        reg = ((reg << 1) & 0xFF) ^ (((input >> i) & 1u) ? 0x1Du : 0u);
    return (uint8_t) reg;
}

uint8_t blockCheck (const uint8_t* data, size_t length)
{
    // An 8-bit CRC with polynomial 0x1D, started at 0xFF, fed each byte least significant bit
    // first, with no final XOR.
    unsigned crc = 0xFF;
    for (size_t i = 0; i < length; ++i)
        for (int bit = 0; bit < 8; ++bit)
        {
            const unsigned in = (data[i] >> bit) & 1u;
            const unsigned top = (crc >> 7) & 1u;
            crc = (crc << 1) & 0xFF;
            if ((top ^ in) != 0)
                crc ^= 0x1D;
        }
    return (uint8_t) crc;
}

std::string WireMessage::describe() const
{
    char text[64];
    const char* form = longForm ? " long" : "";
    switch (kind)
    {
        case Kind::Write: std::snprintf (text, sizeof (text), "write %u=%u%s", reg, value, form); break;
        // The range is inclusive: a read of 10 with count 3 prints read 10-13, which is four
        // registers.
        case Kind::Read: std::snprintf (text, sizeof (text), "read %u-%u%s", reg, reg + count, form); break;
        case Kind::Special: std::snprintf (text, sizeof (text), "command %u%s", command, checkValid ? "" : " bad check"); break;
        case Kind::Block: std::snprintf (text, sizeof (text), "block"); break;
        case Kind::Reply: std::snprintf (text, sizeof (text), "reply %u+%zu", reg, data.size()); break;
        case Kind::Unknown: std::snprintf (text, sizeof (text), "unknown %u", command); break;
        case Kind::Malformed: std::snprintf (text, sizeof (text), "malformed"); break;
    }
    return text;
}

WireMessage decodeWire (const std::vector<uint8_t>& raw)
{
    WireMessage m;
    m.raw = raw;
    // At least six bytes are needed: start, identity, one body byte and end. Early returns come
    // before any kind is set.
    if (raw.size() < 6 || raw.front() != 0xF0 || raw.back() != 0xF7 || raw[1] != kOurIdentity[0] || raw[2] != kOurIdentity[1] ||
        raw[3] != kOurIdentity[2])
        return m;
    const size_t bodyLength = raw.size() - 5;
    for (size_t i = 4; i < raw.size() - 1; ++i)
        if (raw[i] & 0x80)
            return m;

    BitString body = BitString::fromGroups (raw.data() + 4, bodyLength);
    uint32_t command = 0, marker = 0;
    body.take (4, command);
    m.command = (uint8_t) command;

    auto finish = [&] (size_t expectedBody, WireMessage::Kind kind)
    {
        // A body with the layout's exact group count and all leftover bits zero gets kind;
        // anything else is Malformed.
        m.kind = (bodyLength == expectedBody && body.restIsZero()) ? kind : WireMessage::Kind::Malformed;
        return m;
    };

    if (command == 15)
    {
        // A block is 4 command bits plus 128 bytes of 8 bits, 1028 bits in all, which fill 147
        // groups with one padding bit.
        m.data.resize (128);
        for (auto& byte : m.data)
        {
            uint32_t v = 0;
            if (! body.take (8, v))
                return m;
            byte = (uint8_t) v;
        }
        return finish (147, WireMessage::Kind::Block);
    }

    if (! body.take (3, marker))
        return m;
    const bool registerCommand = command == 0 || command == 13 || command == 14;
    // Marker 7 on a register command selects the long form: 39 bits in 6 groups for a read, 31
    // bits in 5 for a write. The takes below go unchecked, because a body too short for them fails
    // the length test in finish.
    if (registerCommand && marker == 7)
    {
        m.longForm = true;
        uint32_t reg = 0, field = 0;
        body.take (16, reg);
        m.reg = (uint16_t) reg;
        if (command == 13)
        {
            body.take (16, field);
            m.count = (uint16_t) field;
            return finish (6, WireMessage::Kind::Read);
        }
        if (command == 0)
        {
            body.take (8, field);
            m.value = (uint8_t) field;
            return finish (5, WireMessage::Kind::Write);
        }
        // Passing bodyLength always meets the length test, so a long command 14 is Unknown unless
        // its padding bits are set.
        return finish (bodyLength, WireMessage::Kind::Unknown);
    }

    uint32_t lowAddress = 0, data = 0, page = 0;
    if (! body.take (5, lowAddress) || ! body.take (8, data) || ! body.take (1, page))
        return m;
    // In the short form, the marker's 3 bits and 5 more make an 8-bit address, and the page bit
    // adds 256. Its 4+3+5+8+1 = 21 bits fill exactly 3 groups.
    const uint8_t address = (uint8_t) (marker << 5 | lowAddress);
    switch (command)
    {
        case 0:
            m.reg = (uint16_t) (address + 256 * page);
            m.value = (uint8_t) data;
            return finish (3, WireMessage::Kind::Write);
        case 13:
            m.reg = (uint16_t) (address + 256 * page);
            m.count = (uint16_t) data;
            return finish (3, WireMessage::Kind::Read);
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
            // A special command needs page 0, a fixed address and a check byte. For command 12 the
            // address must be 3 × 0x11 = 0x33, and data must equal expectedCheck(12, 0x33).
            m.checkValid = page == 0 && address == (uint8_t) ((15 - command) * 0x11) && data == expectedCheck ((uint8_t) command, address);
            return finish (3, WireMessage::Kind::Special);
        default: return finish (bodyLength, WireMessage::Kind::Unknown);
    }
}

std::vector<uint8_t> encodeReply (uint16_t first, const std::vector<uint8_t>& values, bool longHeader, const uint8_t identity[3])
{
    std::vector<uint8_t> out{ 0xF0, identity[0], identity[1], identity[2] };
    // An empty values list and a one-value list both give count 0.
    const uint32_t count = values.empty() ? 0 : (uint32_t) values.size() - 1;
    BitString header;
    header.append (14, 4);
    if (longHeader)
    {
        header.append (7, 3);
        header.append (first, 16);
        header.append (count, 16);
    }
    else
    {
        header.append (first & 0xFF, 8);
        header.append (count, 8);
        header.append ((first >> 8) & 1, 1);
    }
    // The header and the values are grouped separately, so the header's padding sits between them.
    // A one-value short reply is 4 + 3 + 2 + 1 = 10 bytes.
    for (uint8_t b : header.toGroups())
        out.push_back (b);
    BitString stream;
    for (uint8_t v : values)
        stream.append (v, 8);
    for (uint8_t b : stream.toGroups())
        out.push_back (b);
    out.push_back (0xF7);
    return out;
}
} // namespace sim
