// What every transport promises the register engine, checked on each with its own harness.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/sysex/SysExMessages.h"
#include "integration/transport/TransportHarnesses.h"

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes readRequest (uint8_t first, uint8_t last)
{
    Bytes m (sysex::kShortLength);
    sysex::buildShort (m.data(), sysex::kCommandRead, first, (uint8_t) (last - first), 0);
    return m;
}

// Reads in pieces of at most maximum bytes until want bytes came or two seconds passed.
Bytes readPieces (CMidiInterface& t, size_t want, int maximum, bool& overran)
{
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline)
    {
        uint8_t buffer[64];
        std::fill (std::begin (buffer), std::end (buffer), 0xEE);
        int n = -1;
        EXPECT_TRUE (t.Read (0, buffer, maximum, &n));
        overran |= n > maximum || buffer[maximum] != 0xEE;
        if (n > 0)
            got.insert (got.end(), buffer, buffer + n);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return got;
}

// What the unit received once it holds n messages or two seconds passed: a datagram may still be on
// its way when Write returns.
std::vector<std::string> receivedWhenAtLeast (sim::SimUnit& unit, size_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (unit.receivedLog().size() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return unit.receivedLog();
}

// The harness's activity once it reached n or two seconds passed: a datagram may still be on its way.
template <typename Harness>
size_t activityWhenAtLeast (Harness& h, size_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (h.activity() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return h.activity();
}

template <typename Harness>
class TransportContract : public ::testing::Test
{
protected:
    Harness h;
};

using Harnesses = ::testing::Types<FakeHarness, DriverHarness, UsbHarness, NetworkHarness>;
// The macro's optional name generator left out is a GNU extension to variadic macros.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-zero-variadic-macro-arguments"
#endif
TYPED_TEST_SUITE (TransportContract, Harnesses);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

TYPED_TEST (TransportContract, OneConnectionClosedUntilStarted)
{
    auto& t = this->h.get();
    ASSERT_EQ (t.GetNumberOfConnections(), 1);
    EXPECT_EQ (t.GetNumberOfConnections(), 1);
    EXPECT_FALSE (t.IsOpen (0));
    ASSERT_TRUE (t.Start (0));
    EXPECT_TRUE (t.IsOpen (0));
    EXPECT_TRUE (t.Close (0));
    EXPECT_FALSE (t.IsOpen (0));
}

TYPED_TEST (TransportContract, CloseOfAConnectionNeverOpenedAsksNothing)
{
    auto& t = this->h.get();
    const size_t before = this->h.activity();
    EXPECT_TRUE (t.Close (0));
    EXPECT_EQ (this->h.activity(), before);
    EXPECT_FALSE (t.IsOpen (0));
}

TYPED_TEST (TransportContract, WriteSendsOneMessage)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    this->h.unit->clearLog();
    const Bytes request = readRequest (1, 31);
    ASSERT_TRUE (t.Write (0, request.data(), (int) request.size()));
    const Bytes write27 = { 0xF0, 0x00, 0x01, 0x54, 0x00, 0x6C, 0x00, 0xF7 };
    ASSERT_TRUE (t.Write (0, write27.data(), (int) write27.size()));
    EXPECT_EQ (receivedWhenAtLeast (*this->h.unit, 2), (std::vector<std::string>{ "read 1-31", "write 27=0" }));
}

TYPED_TEST (TransportContract, ReadNeverDeliversMoreThanAskedAndNothingIsZero)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    uint8_t buffer[8];
    int n = -1;
    ASSERT_TRUE (t.Read (0, buffer, (int) sizeof buffer, &n));
    EXPECT_EQ (n, 0) << "nothing arrived";

    // The reply to a read of 31 registers has 44 bytes; the first piece is at most 5 of them.
    const Bytes request = readRequest (1, 31);
    ASSERT_TRUE (t.Write (0, request.data(), (int) request.size()));
    bool overran = false;
    const Bytes piece = readPieces (t, 1, 5, overran);
    EXPECT_FALSE (overran);
    ASSERT_FALSE (piece.empty());
    EXPECT_LE (piece.size(), 5u);
    EXPECT_EQ (piece.front(), 0xF0);
}

TYPED_TEST (TransportContract, AWholeReplyArrivesInOrder)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    const Bytes request = readRequest (1, 31);
    ASSERT_TRUE (t.Write (0, request.data(), (int) request.size()));
    bool overran = false;
    const Bytes reply = readPieces (t, 44, 63, overran);
    ASSERT_EQ (reply.size(), 44u);
    EXPECT_EQ (reply[4], 0x70);
    EXPECT_EQ (reply.back(), 0xF7);
}

TYPED_TEST (TransportContract, StartOnAnOpenConnectionKeepsItUsable)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    ASSERT_TRUE (t.Start (0));
    EXPECT_TRUE (t.IsOpen (0));
    const Bytes request = readRequest (1, 1);
    ASSERT_TRUE (t.Write (0, request.data(), (int) request.size()));
    bool overran = false;
    EXPECT_EQ (readPieces (t, 10, 32, overran).size(), 10u);
}

TYPED_TEST (TransportContract, AWriteOfNothingSendsNothingAndIsNoFailure)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    this->h.unit->clearLog();
    const size_t before = this->h.activity();
    const Bytes request = readRequest (1, 1);
    EXPECT_TRUE (t.Write (0, request.data(), 0));
    // Whatever the empty write sent would arrive before this one.
    ASSERT_TRUE (t.Write (0, request.data(), (int) request.size()));
    EXPECT_EQ (receivedWhenAtLeast (*this->h.unit, 1), (std::vector<std::string>{ "read 1-1" }));
    EXPECT_EQ (activityWhenAtLeast (this->h, before + 1), before + 1) << "one message went out, not two";
}

TYPED_TEST (TransportContract, AWriteGoesOutWholeUpToTheTransportsBound)
{
    auto& t = this->h.get();
    ASSERT_TRUE (t.Start (0));
    const int bound = TypeParam::kLargestWrite;
    for (const int size : { 2048, 2049 })
    {
        SCOPED_TRACE (size);
        Bytes message ((size_t) size, 0);
        message.front() = sysex::kStart;
        message.back() = sysex::kEnd;
        const bool fits = bound == 0 || size <= bound;
        const size_t before = this->h.activity();
        EXPECT_EQ (t.Write (0, message.data(), size), fits);
        const size_t expected = before + (fits ? 1 : 0);
        EXPECT_EQ (activityWhenAtLeast (this->h, expected), expected) << "one unit, never split, nothing when refused";
    }
}

// What the program knows of a remote end (a read still unanswered) outlives a rescan only when the
// new transport object names that end as the old one did.
TYPED_TEST (TransportContract, ARescanNamesTheSameRemoteEnd)
{
    const std::string before = this->h.get().GetRemoteTarget (0);
    EXPECT_FALSE (before.empty());
    this->h.rescan();
    EXPECT_EQ (this->h.rescannedTransport().GetRemoteTarget (0), before);
}
} // namespace
