/*
 * Pins the SysEx forms the program writes and reads, both against golden byte examples and against
 * the simulated unit's own encoder and decoder in sim::, so neither side can drift from the other
 * unnoticed. Host messages are sent through a register engine bound to a fake transport, compared
 * byte for byte, then decoded as the unit would read them. Separate tests cover the special
 * command address and check bytes, the 128-byte block message and its checksum, and reply headers
 * in their short and long forms. The seven-bit stream that carries values is covered too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "device/sysex/SysExMessages.h"
#include "sim/unit/SimWire.h"
#include "support/FakeUnitTransport.h"
#include "support/RegisterEngineProbe.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Wraps a body in the start byte 0xF0, the three identity bytes and the end byte 0xF7, giving the
// whole message as it goes on the wire.
Bytes framed (Bytes body)
{
    // Built around the body, not appended to a 4-byte vector: GCC 12 at -O2 takes that append
    // for a write past the end.
    body.insert (body.begin(), { 0xF0, 0x00, 0x01, 0x54 });
    body.push_back (0xF7);
    return body;
}

struct SentCase
{
    const char* name;
    // Handed to bind. On a unit with long addressing the engine still picks the short form where
    // the register fits, as the "write 34" case shows.
    bool longAddressing;
    std::function<bool (RegisterEngineProbe&)> send;
    // The bytes between the identity and the end byte.
    Bytes body;
    const char* unitReads; // what the simulated unit's own decoder makes of it
};

// Every host-to-unit example, sent through the engine so the choice of form is covered too.
TEST (MessageForms, SentBytesMatchTheGoldenExamples)
{
    // Pages are carried in the short form too, as in the 256-511 read and the writes to 300 on a
    // unit without long addressing. A command number above 15 is sent as its low four bits, so
    // 0xF3 gives the same bytes as 3.
    const SentCase cases[] = {
        { "read 1-31", false, [] (auto& u) { return u.ReadRegistersNoWait (1, 31); }, { 0x68, 0x04, 0x3C }, "read 1-31" },
        { "read 56-58", false, [] (auto& u) { return u.ReadRegistersNoWait (56, 58); }, { 0x69, 0x60, 0x04 }, "read 56-58" },
        { "write 27=0", false, [] (auto& u) { return u.WriteRegister (27, 0); }, { 0x00, 0x6C, 0x00 }, "write 27=0" },
        { "read 256-511 page 1", false, [] (auto& u) { return u.ReadRegistersNoWait (256, 511); }, { 0x68, 0x03, 0x7F }, "read 256-511" },
        { "read 1024-2047 long",
          true,
          [] (auto& u) { return u.ReadRegistersNoWait (1024, 2047); },
          { 0x6F, 0x02, 0x00, 0x00, 0x3F, 0x78 },
          "read 1024-2047 long" },
        { "write 34 short on long unit", true, [] (auto& u) { return u.WriteRegister (34, 0); }, { 0x01, 0x08, 0x00 }, "write 34=0" },
        { "write 300=A5 long",
          true,
          [] (auto& u) { return u.WriteRegister (300, 0xA5); },
          { 0x07, 0x00, 0x4B, 0x14, 0x50 },
          "write 300=165 long" },
        { "write 300 page 1", false, [] (auto& u) { return u.WriteRegister (300, 7); }, { 0x01, 0x30, 0x0F }, "write 300=7" },
        { "command 3", false, [] (auto& u) { return u.SendCommand (3); }, { 0x1E, 0x31, 0x2E }, "command 3" },
        { "command 4", false, [] (auto& u) { return u.SendCommand (4); }, { 0x25, 0x6E, 0x22 }, "command 4" },
        { "command 5", false, [] (auto& u) { return u.SendCommand (5); }, { 0x2D, 0x2B, 0x72 }, "command 5" },
        { "command 6", false, [] (auto& u) { return u.SendCommand (6); }, { 0x34, 0x66, 0x4A }, "command 6" },
        { "command 7", false, [] (auto& u) { return u.SendCommand (7); }, { 0x3C, 0x23, 0x1A }, "command 7" },
        { "command 8", false, [] (auto& u) { return u.SendCommand (8); }, { 0x43, 0x5F, 0x0C }, "command 8" },
        { "command 9", false, [] (auto& u) { return u.SendCommand (9); }, { 0x4B, 0x1A, 0x5C }, "command 9" },
        { "command 11", false, [] (auto& u) { return u.SendCommand (11); }, { 0x5A, 0x12, 0x34 }, "command 11" },
        { "command 12", false, [] (auto& u) { return u.SendCommand (12); }, { 0x61, 0x4D, 0x38 }, "command 12" },
        { "command uses low four bits", false, [] (auto& u) { return u.SendCommand (0xF3); }, { 0x1E, 0x31, 0x2E }, "command 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeUnitTransport transport;
        RegisterEngineProbe unit;
        // No simulated unit sits behind the connection, so only the bytes the engine writes are
        // looked at.
        unit.bind (&transport, transport.addConnection (nullptr), c.longAddressing);
        ASSERT_TRUE (c.send (unit));
        // Each call must produce exactly one write holding one whole message.
        ASSERT_EQ (transport.at (0).writes.size(), 1u);
        EXPECT_EQ (transport.at (0).writes[0], framed (c.body));
        // The same bytes, decoded by the unit's side, must read as the case expects.
        EXPECT_EQ (sim::decodeWire (framed (c.body)).describe(), c.unitReads);
    }
}

// Each special command has its own fixed address byte and check byte; the table pins both for
// commands 3 to 9, 11 and 12.
TEST (MessageForms, SpecialCommandTable)
{
    const struct
    {
        uint8_t command, address, check;
    } table[] = { { 3, 0xCC, 0x57 }, { 4, 0xBB, 0x91 }, { 5, 0xAA, 0xF9 },  { 6, 0x99, 0xA5 }, { 7, 0x88, 0xCD },
                  { 8, 0x77, 0xC6 }, { 9, 0x66, 0xAE }, { 11, 0x44, 0x9A }, { 12, 0x33, 0x5C } };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.command);
        EXPECT_EQ (sysex::specialCommandAddress (row.command), row.address);
        EXPECT_EQ (sysex::specialCommandCheck (row.command), row.check);
    }
}

// The checksum with the block checksum's top-bit feedback must not be used for the check byte.
TEST (MessageForms, CheckByteIsNotTheBlockChecksumVariant)
{
    // An 8-bit shift register starts at 0xFF and takes the command byte, then the address byte,
    // lowest bit first. When the top bit and the input bit differ, it shifts and XORs in 0x1D.
    auto withTopBitFeedback = [] (uint8_t c, uint8_t a)
    {
        uint8_t reg = 0xFF;
        for (uint8_t byte : { c, a })
            for (int bit = 0; bit < 8; ++bit)
            {
                const bool feedback = ((reg >> 7) ^ (byte >> bit)) & 1;
                reg = (uint8_t) (reg << 1);
                if (feedback)
                    reg ^= 0x1D;
            }
        return reg;
    };
    // Anchors the variant itself: for command 3 it gives 0x0F, where the table's check byte is
    // 0x57, so the comparisons below compare two different computations.
    EXPECT_EQ (withTopBitFeedback (3, 0xCC), 0x0F);
    for (uint8_t c : std::initializer_list<uint8_t>{ 3, 4, 5, 6, 7, 8, 9, 11, 12 })
        EXPECT_NE (sysex::specialCommandCheck (c), withTopBitFeedback (c, sysex::specialCommandAddress (c))) << int (c);
}

TEST (MessageForms, BlockMessage)
{
    uint8_t ramp[128], flat[128] = {};
    for (int i = 0; i < 128; ++i)
        ramp[i] = (uint8_t) i;

    uint8_t out[sysex::kBlockMessageLength + 8];
    // 128 data bytes come out as a 152-byte message. Only its first 12 and last 4 bytes are
    // compared with golden values; the rest is checked by decoding it back to the ramp.
    ASSERT_EQ (sysex::buildBlock (out, ramp), 152);
    const Bytes begin{ 0xF0, 0x00, 0x01, 0x54, 0x78, 0x00, 0x02, 0x02, 0x01, 0x41, 0x00, 0x50 };
    const Bytes end{ 0x6B, 0x79, 0x7E, 0xF7 };
    EXPECT_EQ (Bytes (out, out + begin.size()), begin);
    EXPECT_EQ (Bytes (out + 148, out + 152), end);

    const auto decoded = sim::decodeWire (Bytes (out, out + 152));
    EXPECT_EQ (decoded.describe(), "block");
    EXPECT_EQ (decoded.data, Bytes (ramp, ramp + 128));

    EXPECT_EQ (sysex::buildBlock (out, flat), 152);
    // Every byte after the start and identity bytes and before the end byte at 151 has its top bit
    // clear, as SysEx data bytes must, for the flat block as well.
    for (int i = 4; i < 151; ++i)
        EXPECT_LT (out[i], 0x80);
}

TEST (MessageForms, BlockCrc8CheckValues)
{
    uint8_t ramp[128], a5[128], zero[128] = {};
    for (int i = 0; i < 128; ++i)
    {
        ramp[i] = (uint8_t) i;
        a5[i] = 0xA5;
    }
    // Fixed check values for three blocks pin the block checksum exactly, so any change to how it
    // is computed shows.
    EXPECT_EQ (sysex::BlockCrc8 (ramp), 0x9E);
    EXPECT_EQ (sysex::BlockCrc8 (a5), 0x92);
    EXPECT_EQ (sysex::BlockCrc8 (zero), 0x4B);
}

TEST (MessageForms, ReplyExamplesAsTheUnitWritesThem)
{
    const uint8_t id[3] = { 0x00, 0x01, 0x54 };
    // The unit writes the count as one less than the number of values. The one-value reply at 9
    // carries count 0, and the three-value reply at 56 carries count 2, as ReplyHeaders decodes
    // them.
    EXPECT_EQ (sim::encodeReply (9, { 0x01 }, false, id), framed ({ 0x70, 0x24, 0x00, 0x00, 0x40 }));
    EXPECT_EQ (sim::encodeReply (56, { 6, 100, 0 }, false, id), framed ({ 0x71, 0x60, 0x04, 0x03, 0x19, 0x00, 0x00 }));
}

// A short header ends at byte 7 and a long one at byte 10: four bytes of start and identity plus
// three or six header bytes. The cases push first register and count to their extremes in both
// forms, up to 0x1FFF and 0xFFFF in the long one.
TEST (MessageForms, ReplyHeaders)
{
    const struct
    {
        Bytes message;
        uint16_t first, count;
        int headerLength;
    } cases[] = {
        { framed ({ 0x70, 0x24, 0x00, 0x00, 0x40 }), 9, 0, 7 },
        { framed ({ 0x71, 0x60, 0x04, 0x03, 0x19, 0x00, 0x00 }), 56, 2, 7 },
        { framed ({ 0x70, 0x00, 0x03, 0, 0 }), 256, 1, 7 },
        // B4 = 0x77: long header although the command field is 14.
        { framed ({ 0x77, 0x02, 0x00, 0x00, 0x3F, 0x78 }), 1024, 1023, 10 },
        { framed ({ 0x77, 0x7F, 0x7F, 0x60, 0x00, 0x00 }), 0xFFFF, 0, 10 },
        // Count bits in all three count bytes, and register bits below the first full byte.
        { framed ({ 0x77, 0x00, 0x00, 0x01, 0x7F, 0x70 }), 0, 4094, 10 },
        { framed ({ 0x77, 0x0F, 0x7F, 0x41, 0x3B, 0x40 }), 8190, 3000, 10 },
        { framed ({ 0x77, 0x0F, 0x7F, 0x7F, 0x7F, 0x78 }), 0x1FFF, 0xFFFF, 10 },
    };
    for (const auto& c : cases)
    {
        // decodeReplyHeader gets only a pointer, so each message here holds at least as many bytes
        // as its header needs.
        const auto h = sysex::decodeReplyHeader (c.message.data());
        EXPECT_EQ (h.firstRegister, c.first);
        EXPECT_EQ (h.count, c.count);
        EXPECT_EQ (h.headerLength, c.headerLength);
    }
}

// The program's codec against the unit's own decoder and encoder, over register numbers and counts
// that set every bit of every field, so a bit in the wrong place of either form shows.
TEST (MessageForms, BothCodecsAgreeOnEveryField)
{
    // Every register here is above 255, so only the long form can carry it.
    const uint16_t longRegisters[] = { 256, 257, 258, 259, 300, 1023, 1025, 4095, 6142, 8191, 0xFFFF };
    const uint16_t counts[] = { 0, 1, 15, 16, 127, 128, 2047, 2048, 4095, 0xFFFF };
    const uint8_t writeValues[] = { 0, 1, 7, 8, 0x7F, 0x80, 0xA5, 0xFF };
    // Big enough for one long read or write. Each build call returns the length it wrote, and that
    // length bounds what is decoded.
    uint8_t out[16];
    for (uint16_t reg : longRegisters)
    {
        SCOPED_TRACE (reg);
        for (uint16_t count : counts)
        {
            const auto m = sim::decodeWire (Bytes (out, out + sysex::buildLongRead (out, reg, count)));
            ASSERT_EQ (m.kind, sim::WireMessage::Kind::Read) << count;
            EXPECT_TRUE (m.longForm);
            EXPECT_EQ (m.reg, reg);
            EXPECT_EQ (m.count, count);
        }
        for (uint8_t value : writeValues)
        {
            const auto m = sim::decodeWire (Bytes (out, out + sysex::buildLongWrite (out, reg, value)));
            ASSERT_EQ (m.kind, sim::WireMessage::Kind::Write) << int (value);
            EXPECT_TRUE (m.longForm);
            EXPECT_EQ (m.reg, reg);
            EXPECT_EQ (m.value, value);
        }
    }

    const uint8_t id[3] = { 0x00, 0x01, 0x54 };
    for (int reg = 0; reg < 512; ++reg)
    {
        // Addresses 224-255 of either page read as the long form.
        if ((reg & 0xE0) == 0xE0)
            continue;
        // Counts with the low six bits set, the top two bits set, all bits set or none, each of
        // which must read back as the count.
        for (int data : { 0x00, 0x3F, 0xC0, 0xFF })
        {
            // The register's low byte goes in the address field, and its high part, 0 or 1 below
            // 512, goes in as the page.
            const int length = sysex::buildShort (out, sysex::kCommandRead, (uint8_t) reg, (uint8_t) data, (uint8_t) (reg >> 8));
            const auto m = sim::decodeWire (Bytes (out, out + length));
            ASSERT_EQ (m.kind, sim::WireMessage::Kind::Read) << reg;
            EXPECT_FALSE (m.longForm);
            EXPECT_EQ (m.reg, reg);
            EXPECT_EQ (m.count, data);

            // Every fifth register still sets each address bit; replies are slow to build.
            if (reg % 5 != 0)
                continue;
            // The reply holds one value more than the count, since the header carries the count
            // minus one: 64 values for 0x3F.
            const Bytes reply = sim::encodeReply ((uint16_t) reg, Bytes ((size_t) data + 1, 0x5A), false, id);
            const auto h = sysex::decodeReplyHeader (reply.data());
            ASSERT_EQ (h.headerLength, 7) << reg;
            EXPECT_EQ (h.firstRegister, reg);
            EXPECT_EQ (h.count, data);
        }
    }
    for (uint16_t reg : longRegisters)
        for (uint16_t count : std::initializer_list<uint16_t>{ 0, 1, 127, 2047, 2048 })
        {
            // The same rule for long replies, whose header ends at byte 10.
            const Bytes reply = sim::encodeReply (reg, Bytes ((size_t) count + 1, 0x5A), true, id);
            const auto h = sysex::decodeReplyHeader (reply.data());
            ASSERT_EQ (h.headerLength, 10) << reg;
            EXPECT_EQ (h.firstRegister, reg);
            EXPECT_EQ (h.count, count);
        }
}

TEST (MessageForms, StreamRoundTripAndLengths)
{
    // The stream takes eight bytes for every seven values plus one byte more for a partial group,
    // n + ceil(n / 7). So 8 values need 8 + 2 = 10 bytes and 15 need 15 + 3 = 18.
    EXPECT_EQ (sysex::streamLength (1), 2u);
    EXPECT_EQ (sysex::streamLength (7), 8u);
    EXPECT_EQ (sysex::streamLength (8), 10u);
    EXPECT_EQ (sysex::streamLength (14), 16u);
    EXPECT_EQ (sysex::streamLength (15), 18u);

    // A fixed seed keeps the values, and any failing n, the same on every run.
    std::mt19937 random (7);
    for (size_t n = 1; n <= 300; ++n)
    {
        Bytes values (n);
        for (auto& v : values)
            v = (uint8_t) random();
        // One spare byte past the stream is filled with 0xEE, so a write beyond the length
        // encodeStream reports would change it.
        Bytes wire (sysex::streamLength (n) + 1, 0xEE);
        ASSERT_EQ (sysex::encodeStream (wire.data(), values.data(), n), sysex::streamLength (n)) << n;
        EXPECT_EQ (wire.back(), 0xEE) << n; // nothing written past the stream
        for (size_t i = 0; i + 1 < wire.size(); ++i)
            ASSERT_LT (wire[i], 0x80) << n;
        Bytes decoded (n);
        // decodeStream takes the number of values, not the wire length.
        sysex::decodeStream (decoded.data(), wire.data(), n);
        ASSERT_EQ (decoded, values) << n;

        // The unit's own encoder agrees byte for byte.
        const uint8_t id[3] = { 0x00, 0x01, 0x54 };
        const Bytes reply = sim::encodeReply (5, values, true, id);
        // A long reply's values start at byte 10 and end before its 0xF7; that span must equal the
        // stream without the spare byte.
        ASSERT_EQ (Bytes (reply.begin() + 10, reply.end() - 1), Bytes (wire.begin(), wire.end() - 1)) << n;
    }
}
} // namespace
