/*
 * Checks how the register engine takes in what the unit sends. ParseReply is run on single whole
 * messages, deciding which count as responses and which may store values. PollService is run on
 * the raw byte stream, cutting it into messages across reads, garbage, overlong and unfinished
 * input. Stored values land in the m_aRegisters mirror, or in the verify buffer while a verify
 * read is under way. Replies are built with the simulated unit's own encoder, so the program's
 * parser is checked against the unit's forms.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "sim/unit/SimWire.h"
#include "support/FakeUnitTransport.h"
#include "support/RegisterEngineProbe.h"

namespace
{
using Bytes = std::vector<uint8_t>;
// The three identity bytes after the start byte; every reply here carries them unless a case
// changes them.
const uint8_t kId[3] = { 0x00, 0x01, 0x54 };

Bytes reply (uint16_t first, Bytes values, bool longHeader = false)
{
    return sim::encodeReply (first, values, longHeader, kId);
}

// Gives n consecutive values starting at from, wrapping past 255, so values (300) gives 1 to 255,
// then 0 to 44.
Bytes values (size_t n, uint8_t from = 1)
{
    Bytes v (n);
    std::iota (v.begin(), v.end(), from);
    return v;
}

// Adds a zero before the final 0xF7, so the message still ends properly but is one byte longer
// than its header announces.
Bytes withExtraByte (Bytes m)
{
    m.insert (m.end() - 1, 0x00);
    return m;
}

// Drops the byte before the final 0xF7, leaving the message one byte short of what its header
// announces.
Bytes withMissingByte (Bytes m)
{
    m.erase (m.end() - 2);
    return m;
}

// A message can be counted as a response yet store nothing, as the cut and mis-sized cases show.
struct ParseCase
{
    const char* name;
    Bytes message;
    uint32_t counted;   // response count afterwards
    bool stored;        // values reached the mirror, last reply updated
    uint16_t lastStart; // when stored
};

// Each message is parsed from a buffer of exactly its length, so any read past it is caught by the
// sanitizer build.
TEST (ParseReply, AcceptsOnlyWellFormedReplies)
{
    Bytes foreign = reply (9, { 1 });
    // Changing identity byte 2 gives the foreign case; overwriting the end byte gives the unended
    // one.
    foreign[2] = 0x20;
    Bytes noEnd = reply (9, { 1 });
    noEnd.back() = 0x00;
    // Too many values for a short reply, so this one goes with a long header.
    const Bytes longValues = values (300);

    const ParseCase cases[] = {
        { "short reply", reply (9, { 0x01 }), 1, true, 9 },
        { "short reply page 1", reply (300, { 0x33, 0x44 }), 1, true, 300 },
        { "long reply", reply (1024, longValues, true), 1, true, 1024 },
        { "foreign identity", foreign, 0, false, 0 },
        { "missing F7", noEnd, 0, false, 0 },
        { "not a reply", { 0xF0, 0x00, 0x01, 0x54, 0x68, 0x04, 0x3C, 0xF7 }, 0, false, 0 },
        { "one byte too long", withExtraByte (reply (9, { 1 })), 1, false, 0 },
        { "one byte too short", withMissingByte (reply (56, { 6, 100, 0 })), 1, false, 0 },
        { "4096 values", reply (0, Bytes (4096, 1), true), 1, false, 0 },
        { "65536 values announced", { 0xF0, 0x00, 0x01, 0x54, 0x77, 0x00, 0x00, 0x1F, 0x7F, 0x78, 0xF7 }, 1, false, 0 },
        // A long header announcing 4095 values in an 11-byte message: nothing may be decoded.
        { "over-read", { 0xF0, 0x00, 0x01, 0x54, 0x77, 0x00, 0x00, 0x01, 0x7F, 0x70, 0xF7 }, 1, false, 0 },
        // Byte 4 is the end byte itself: no header to decode.
        { "no header", { 0xF0, 0x00, 0x01, 0x54, 0xF7 }, 1, false, 0 },
        { "short header cut", { 0xF0, 0x00, 0x01, 0x54, 0x70, 0x24, 0xF7 }, 1, false, 0 },
        { "long header cut", { 0xF0, 0x00, 0x01, 0x54, 0x77, 0x00, 0x00, 0x00, 0xF7 }, 1, false, 0 },
        { "too short for identity", { 0xF0, 0x00, 0xF7 }, 0, false, 0 },
        { "empty", {}, 0, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegisterEngineProbe unit;
        // An empty message still gets a one-byte buffer, while the length passed to ParseReply
        // stays 0.
        auto* exact = new uint8_t[c.message.size() + (c.message.empty() ? 1 : 0)];
        std::copy (c.message.begin(), c.message.end(), exact);
        // The probe is unbound: ParseReply works on the buffer alone, with no transport.
        unit.ParseReply (exact, (int) c.message.size());
        delete[] exact;
        EXPECT_EQ (unit.GetResponseCount(), c.counted);
        if (c.stored)
            EXPECT_EQ (unit.GetLastReplyStart(), c.lastStart);
        else
        {
            EXPECT_EQ (unit.GetLastReplyStart(), 0);
            EXPECT_EQ (unit.GetLastReplyCount(), 0);
            // Nothing may reach the mirror, so all of registers 0-511 stay zero.
            for (int r = 0; r < 512; ++r)
                ASSERT_EQ (unit.m_aRegisters[r], 0) << r;
        }
    }
}

TEST (ParseReply, StoresValuesInTheMirror)
{
    RegisterEngineProbe unit;
    // 12 bytes: four of start and identity, a three-byte short header, three values in a four-byte
    // stream, and the end byte.
    unit.ParseReply (reply (56, { 6, 100, 0 }).data(), 12);
    EXPECT_EQ (unit.m_aRegisters[56], 6);
    EXPECT_EQ (unit.m_aRegisters[57], 100);
    EXPECT_EQ (unit.m_aRegisters[58], 0);
    EXPECT_EQ (unit.GetLastReplyCount(), 3);

    const Bytes big = reply (1024, values (300), true);
    unit.ParseReply (big.data(), (int) big.size());
    // values (300) wraps, so register 1024 + i holds (i + 1) mod 256.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (unit.m_aRegisters[1024 + i], (uint8_t) (i + 1));

    // Values past the last register are dropped.
    const Bytes edge = reply (8190, { 0x11, 0x22, 0x33, 0x44 }, true);
    unit.ParseReply (edge.data(), (int) edge.size());
    // Only 8190 and 8191 are written; the reply's last two values would fall past the mirror's
    // end.
    EXPECT_EQ (unit.m_aRegisters[8190], 0x11);
    EXPECT_EQ (unit.m_aRegisters[8191], 0x22);
    EXPECT_EQ (unit.GetLastReplyStart(), 8190);

    // 0xA5 is kept as 0 in register 27 only.
    const Bytes marks = reply (26, { 0xA5, 0xA5, 0xA5 });
    unit.ParseReply (marks.data(), (int) marks.size());
    EXPECT_EQ (unit.m_aRegisters[26], 0xA5);
    EXPECT_EQ (unit.m_aRegisters[27], 0);
    EXPECT_EQ (unit.m_aRegisters[28], 0xA5);
}

TEST (ParseReply, VerifyReadGoesToTheVerifyBuffer)
{
    const struct
    {
        const char* name;
        size_t values;
        uint16_t first;
    } cases[] = { { "one block", 128, 128 }, { "200 values", 200, 128 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegisterEngineProbe unit;
        unit.m_nVerifyBase = 128;
        unit.SetState (CSysExRegisters::STATE_VERIFY_READ);
        // More than 255 values need the long header.
        const Bytes message = reply (c.first, values (c.values, 0x10), c.values > 255);
        unit.ParseReply (message.data(), (int) message.size());
        // The first 128 values, from the verify base on, fill the verify buffer. The mirror from
        // 128 up stays untouched, even for the 72 values beyond the buffer.
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (unit.m_aVerifyData[i], (uint8_t) (0x10 + i)) << i;
        for (int r = 128; r < 400; ++r)
            ASSERT_EQ (unit.m_aRegisters[r], 0) << r;
        // Register 9 in the mirror is set to 0x08 once the buffer is full.
        EXPECT_EQ (unit.m_aRegisters[9], 0x08);
    }

    // Below the base, and outside state 3, values go to the mirror; only a reply that fills the
    // whole verify buffer makes it ready.
    RegisterEngineProbe unit;
    unit.m_nVerifyBase = 128;
    unit.SetState (CSysExRegisters::STATE_VERIFY_READ);
    // 10 bytes: seven of header, one value in a two-byte stream, and the end byte.
    unit.ParseReply (reply (9, { 0x01 }).data(), 10);
    EXPECT_EQ (unit.m_aRegisters[9], 0x01);
    // 64 values from the base fill only half the buffer.
    const Bytes half = reply (128, values (64));
    unit.ParseReply (half.data(), (int) half.size());
    EXPECT_EQ (unit.m_aRegisters[9], 0x01);
    // From 129, 128 values reach the end of the buffer but leave its first position unfilled.
    const Bytes tail = reply (129, values (128));
    unit.ParseReply (tail.data(), (int) tail.size());
    EXPECT_EQ (unit.m_aRegisters[9], 0x01) << "position 0 is missing";
    // Outside the verify-read state, a reply at the base is stored in the mirror like any other.
    unit.SetState (CSysExRegisters::STATE_POLLING);
    unit.ParseReply (reply (128, { 0x77 }).data(), 10);
    EXPECT_EQ (unit.m_aRegisters[128], 0x77);
}

// Binds a probe to a connection with no simulated unit behind it, so the only bytes read are those
// a test injects.
struct StreamFixture : ::testing::Test
{
    StreamFixture()
    {
        unit.bind (&transport, transport.addConnection (nullptr));
    }

    // Queues bytes on connection 0; the next PollService reads them.
    void arrive (const Bytes& bytes)
    {
        transport.inject (0, bytes);
    }
    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    }

    FakeUnitTransport transport;
    RegisterEngineProbe unit;
};

TEST_F (StreamFixture, SplitsWhatArrivesIntoMessages)
{
    const struct
    {
        const char* name;
        std::vector<Bytes> reads; // one PollService after each
        std::vector<uint32_t> countsAfter;
    } cases[] = {
        { "two messages in one read", { concat ({ reply (9, { 1 }), reply (56, { 6, 100, 0 }) }) }, { 2 } },
        { "one message over two reads", { Bytes{ 0xF0, 0x00, 0x01, 0x54, 0x70 }, Bytes{ 0x24, 0x00, 0x00, 0x40, 0xF7 } }, { 0, 1 } },
        { "garbage before the start", { concat ({ Bytes{ 0x12, 0xF7, 0x40, 0x00 }, reply (9, { 1 }) }) }, { 1 } },
        { "garbage between messages", { concat ({ reply (9, { 1 }), Bytes{ 0x55, 0xF7 }, reply (10, { 2 }) }) }, { 2 } },
        { "garbage alone, then a message", { Bytes (100, 0x33), reply (9, { 1 }) }, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own probe and transport, so nothing left queued by one case reaches
        // the next.
        RegisterEngineProbe fresh;
        FakeUnitTransport t;
        fresh.bind (&t, t.addConnection (nullptr));
        for (size_t i = 0; i < c.reads.size(); ++i)
        {
            t.inject (0, c.reads[i]);
            fresh.PollService();
            // A message spread over two reads is counted only once its end byte has arrived.
            EXPECT_EQ (fresh.GetResponseCount(), c.countsAfter[i]) << "after read " << i;
        }
        // Every case carries the reply at 9, and after it the queue must be empty, garbage
        // included.
        EXPECT_EQ (fresh.m_aRegisters[9], 1);
        EXPECT_EQ (fresh.queued(), 0u);
    }
}

TEST_F (StreamFixture, ReplyArrivedIsReportedToPollStatus)
{
    unit.PollService();
    arrive (reply (9, { 1 }));
    unit.PollService();
    // PollStatus is told on each poll whether a reply arrived: not on the first poll with nothing
    // read, then yes on the second.
    EXPECT_EQ (unit.pollCalls, (std::vector<bool>{ false, true }));
}

TEST_F (StreamFixture, OverlongMessageIsCutAndTheNextOneSurvives)
{
    Bytes overlong{ 0xF0, 0x00, 0x01, 0x54, 0x70 };
    overlong.resize (5000, 0x11);
    overlong.push_back (0xF7);
    // The reply follows the 5001-byte message in the same read.
    arrive (concat ({ overlong, reply (9, { 1 }) }));
    unit.PollService();
    EXPECT_EQ (unit.GetResponseCount(), 1u); // the overlong one is cut and fails its end check
    EXPECT_EQ (unit.m_aRegisters[9], 1);
}

// A start byte with no end byte must not leave the queue full and the unit deaf.
TEST_F (StreamFixture, UnfinishedMessageDoesNotWedgeTheQueue)
{
    Bytes flood{ 0xF0 };
    flood.resize (10000, 0x00);
    arrive (flood);
    unit.PollService();
    // The unfinished 10000-byte message is given up after the poll, so input that arrives later
    // starts fresh.
    EXPECT_FALSE (unit.inMessage());

    arrive (reply (9, { 1 }));
    unit.PollService();
    EXPECT_EQ (unit.GetResponseCount(), 1u);
    EXPECT_EQ (unit.m_aRegisters[9], 1);

    // A second start inside the unfinished message is kept.
    Bytes restart{ 0xF0 };
    restart.resize (4200, 0x01);
    const Bytes tail = reply (10, { 7 });
    // restart holds a start byte, 4199 filler bytes, then a whole reply to register 10 without its
    // 0xF7. The reply's own start byte must begin a new message.
    restart.insert (restart.end(), tail.begin(), tail.end() - 1); // not finished yet
    arrive (restart);
    unit.PollService();
    // The end byte arrives in a later read and completes the kept message.
    arrive ({ 0xF7 });
    unit.PollService();
    EXPECT_EQ (unit.m_aRegisters[10], 7);
}

TEST_F (StreamFixture, ShortUnfinishedMessageWaitsForItsEnd)
{
    Bytes head = reply (300, values (200), true);
    const Bytes rest (head.begin() + 100, head.end());
    // The first 100 bytes of a long reply of 200 values to register 300 stay queued until the rest
    // comes.
    head.resize (100);
    arrive (head);
    unit.PollService();
    EXPECT_EQ (unit.queued(), 100u);
    arrive (rest);
    unit.PollService();
    EXPECT_EQ (unit.GetLastReplyStart(), 300);
    // The last value, 200, lands in register 300 + 199 = 499.
    EXPECT_EQ (unit.m_aRegisters[499], 200);
}
} // namespace
