// The network transport's datagrams, on real UDP sockets in the test's private network: where
// each Write goes, which queues a received datagram reaches, what is dropped, what is logged when a
// receive fails, that Service returns while someone floods the local port, and that a flood does not
// flood the log. The sender check on its own, against addresses in an array of exactly its size.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "device/transport/CMidiDante.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/SimNetworkUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/ScopedFileLog.h"
#include "support/ScriptedKit.h"
#include "unit/network/UdpPeer.h"

namespace
{
// The address peers send to, reaching the transport's local port.
constexpr const char* kLocalHost = "127.0.0.1";

// 127.0.0.(2 + i): the address of the i-th device of a test.
std::string deviceAddress (int i)
{
    return "127.0.0." + std::to_string (2 + i);
}

// This process's UDP socket bound to the port, found by where it is bound; -1 when there is none.
int socketBoundTo (uint16_t port)
{
    int found = -1;
    // On Linux, /proc/self/fd lists every descriptor this process has open.
    DIR* folder = ::opendir ("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (const dirent* entry = ::readdir (folder))
    {
        // atoi gives 0 for "." and "..", and the fd > 2 check below skips those along with the
        // standard streams.
        const int fd = std::atoi (entry->d_name);
        sockaddr_in bound{};
        socklen_t length = sizeof (bound);
        int type = 0;
        socklen_t typeLength = sizeof (type);
        // getsockname fails on descriptors that are not sockets. Only an IPv4 socket bound to the
        // port and of datagram type is kept; with several matches, the last one listed wins.
        if (fd > 2 && ::getsockname (fd, reinterpret_cast<sockaddr*> (&bound), &length) == 0 && bound.sin_family == AF_INET &&
            ntohs (bound.sin_port) == port && ::getsockopt (fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM)
            found = fd;
    }
    ::closedir (folder);
    return found;
}

// Waits, within a bound, until the socket reports one of the events.
bool waitFor (int fd, short events)
{
    pollfd entry{ fd, events, 0 };
    // Waits at most 2000 ms, and is true only when the one descriptor is ready with one of the
    // requested events.
    return ::poll (&entry, 1, 2000) == 1 && (entry.revents & events) != 0;
}

class Datagrams : public ::testing::Test
{
protected:
    // One connection per device name, in name order, at the given address (empty: none).
    void discover (const std::vector<std::pair<std::string, std::string>>& devices)
    {
        // The script is cleared, then one node-added event is queued per name; an empty address
        // leaves that device unresolved.
        resetKitScript();
        for (const auto& [name, address] : devices)
        {
            kitScript().nodes.push_back ({ 100, name, DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_ADDED });
            if (! address.empty())
                kitScript().addresses[name] = { 10, { ipv4 (address.c_str()) } };
        }
        {
            // The count is read while a FakeClock is in scope and must equal the number of devices
            // given. A fatal failure here returns only from discover, not from the test.
            FakeClock clock;
            ASSERT_EQ (transport.GetNumberOfConnections(), devices.size());
        }
    }

    std::vector<uint8_t> readAll (uint16_t connection)
    {
        // Reads until a Read yields 0 bytes and appends every chunk; received starts at 1 only to
        // enter the loop.
        std::vector<uint8_t> out;
        uint8_t buffer[4095];
        for (int received = 1; received > 0;)
        {
            EXPECT_TRUE (transport.Read (connection, buffer, (int) sizeof (buffer), &received));
            out.insert (out.end(), buffer, buffer + received);
        }
        return out;
    }

    ScopedFileLog log;
    CMidiDante transport;
};

TEST_F (Datagrams, WriteGoesToTheDevicePortOrItsAlternative)
{
    discover ({ { "A", "127.0.0.2" }, { "B", "127.0.0.3" } });
    // Peers listen on each device's main port and its alternative port, so a datagram sent to the
    // wrong one is seen.
    UdpPeer a ("127.0.0.2", CMidiDante::kDevicePort), aAlt ("127.0.0.2", CMidiDante::kAltDevicePort);
    UdpPeer b ("127.0.0.3", CMidiDante::kDevicePort), bAlt ("127.0.0.3", CMidiDante::kAltDevicePort);

    struct Step
    {
        const char* what;
        int altConnection;
        bool altOn;
        uint16_t connection;
        UdpPeer* expected;
    };
    // Only connection 1 ever changes port; the steps for connection 0 show that its port is
    // untouched by B's setting.
    const Step steps[] = {
        { "plain", -1, false, 0, &a },
        { "alternative on for B", 1, true, 1, &bAlt },
        { "A keeps its port", -1, false, 0, &a },
        { "alternative off again", 1, false, 1, &b },
    };
    UdpPeer* all[] = { &a, &aAlt, &b, &bAlt };
    // The incremented tag makes each step's message distinct, so a datagram left over from an
    // earlier step cannot pass.
    uint8_t tag = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        if (s.altConnection >= 0)
        {
            EXPECT_TRUE (transport.SetAltPort ((uint16_t) s.altConnection, s.altOn));
        }
        const std::vector<uint8_t> message{ 0xF0, 0x00, 0x01, 0x54, ++tag, 0xF7 };
        ASSERT_TRUE (transport.Write (s.connection, message.data(), (int) message.size()));
        EXPECT_EQ (s.expected->receive(), message);
        for (auto* other : all)
        {
            // Every peer, the expected one included, must have nothing more within 20 ms.
            EXPECT_TRUE (other->receive (20).empty()) << "one datagram, to one port";
        }
    }
}

TEST_F (Datagrams, UnresolvedDeviceIsNotSentTo)
{
    discover ({ { "A", "" } });
    UdpPeer local (kLocalHost, CMidiDante::kDevicePort);
    const uint8_t message[] = { 0xF0, 0xF7 };

    // A zero-length Write succeeds even though the device has no address.
    EXPECT_TRUE (transport.Write (0, message, 0)) << "nothing to send is no error";
    EXPECT_FALSE (transport.Write (0, message, 2));
    // The failed send is logged exactly once.
    EXPECT_EQ (log.count ("CMidiDante::Write sendto error"), 1);
    EXPECT_TRUE (local.receive (50).empty()) << "address 0 must not reach this machine";
}

TEST_F (Datagrams, ReceivedDatagramsGoToEveryOpenConnectionOfTheirSource)
{
    discover ({ { "A", "127.0.0.2" }, { "B", "127.0.0.2" }, { "C", "127.0.0.3" }, { "D", "127.0.0.4" } });
    for (uint16_t c = 0; c < 3; ++c)
        ASSERT_TRUE (transport.Start (c));
    // shared sends from port 40000, not the device port; stranger's address belongs to no device.
    UdpPeer shared ("127.0.0.2", 40000), own ("127.0.0.3", CMidiDante::kDevicePort), closed ("127.0.0.4", CMidiDante::kDevicePort),
        stranger ("127.0.0.9", CMidiDante::kDevicePort);

    // The order is stranger, shared, the unstarted D, own, and then an empty datagram from own.
    ASSERT_TRUE (stranger.sendTo (kLocalHost, CMidiDante::kLocalPort, { 9, 9 }));
    ASSERT_TRUE (shared.sendTo (kLocalHost, CMidiDante::kLocalPort, { 1, 2, 3 }));
    ASSERT_TRUE (closed.sendTo (kLocalHost, CMidiDante::kLocalPort, { 4 }));
    ASSERT_TRUE (own.sendTo (kLocalHost, CMidiDante::kLocalPort, { 5, 6 }));
    ASSERT_TRUE (own.sendTo (kLocalHost, CMidiDante::kLocalPort, {}));

    // A and B both receive shared's bytes; the stranger's and D's bytes reach no started
    // connection.
    EXPECT_EQ (readAll (0), (std::vector<uint8_t>{ 1, 2, 3 })) << "the source port plays no part";
    EXPECT_EQ (readAll (1), (std::vector<uint8_t>{ 1, 2, 3 }));
    // The empty datagram adds nothing to C's bytes.
    EXPECT_EQ (readAll (2), (std::vector<uint8_t>{ 5, 6 }));
    int received = -1;
    uint8_t buffer[8];
    // Reading a connection that was never started fails.
    EXPECT_FALSE (transport.Read (3, buffer, 8, &received)) << "a connection never started has no queue";
    ASSERT_TRUE (transport.Start (3));
    // D's datagram, which arrived before Start, is not in the new queue.
    EXPECT_TRUE (readAll (3).empty()) << "what came before Start was not kept";
}

TEST_F (Datagrams, DatagramsThatDoNotFitAreDroppedWhole)
{
    discover ({ { "A", "127.0.0.2" } });
    ASSERT_TRUE (transport.Start (0));
    UdpPeer device ("127.0.0.2", CMidiDante::kDevicePort);
    // Each datagram is taken by Service before the next is sent, so the queue fills in order.
    auto send = [&] (size_t size, uint8_t fill)
    {
        ASSERT_TRUE (device.sendTo (kLocalHost, CMidiDante::kLocalPort, std::vector<uint8_t> (size, fill)));
        transport.Service();
    };
    // Four datagrams of 4000 plus one of 370 come to 16370 bytes held.
    for (uint8_t i = 0; i < 4; ++i)
        send (4000, i);
    send (370, 4);
    send (20, 0xEE);   // 16370 held: 20 more do not fit
    send (13, 5);      // 13 do: a queue of 16384 holds 16383
    send (4097, 0xDD); // over the receive buffer: refused, not cut

    const auto held = readAll (0);
    // 16370 + 13 = 16383 bytes, the fullest the queue can be.
    ASSERT_EQ (held.size(), 16370u + 13u);
    EXPECT_EQ (std::count (held.begin(), held.end(), 0xEE), 0);
    EXPECT_EQ (held.back(), 5);
    // Of the refusals, only the datagram too large for the receive buffer produces an error line,
    // and it reports a count of 1.
    EXPECT_EQ (log.count (CMidiDante::ReceiveErrorLine (1)), 1);

    send (1, 6);
    EXPECT_EQ (readAll (0), (std::vector<uint8_t>{ 6 })) << "receiving goes on after the refusals";
}

TEST_F (Datagrams, TheReceiveBufferHoldsTheLargestDatagramTaken)
{
    discover ({ { "A", "127.0.0.2" } });
    ASSERT_TRUE (transport.Start (0));
    UdpPeer device ("127.0.0.2", CMidiDante::kDevicePort);
    const struct
    {
        const char* what;
        size_t size;
        bool taken;
    } rows[] = {
        { "exactly the receive buffer's size: taken whole", CMidiDante::kReceiveBufferSize, true },
        { "one byte more: refused, not cut", CMidiDante::kReceiveBufferSize + 1, false },
        { "one byte less: taken whole", CMidiDante::kReceiveBufferSize - 1, true },
    };
    uint8_t fill = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Lines are counted before each row, so each row sees only the lines it caused.
        const int linesBefore = log.count (CMidiDante::ReceiveErrorLine (1));
        // A different fill per row keeps one row's bytes from being taken for another's.
        const std::vector<uint8_t> datagram (row.size, ++fill);
        ASSERT_TRUE (device.sendTo (kLocalHost, CMidiDante::kLocalPort, datagram));
        transport.Service();
        // A datagram is either read whole or not at all.
        EXPECT_EQ (readAll (0), row.taken ? datagram : std::vector<uint8_t>{});
        EXPECT_EQ (log.count (CMidiDante::ReceiveErrorLine (1)) - linesBefore, row.taken ? 0 : 1);
    }
}

// The socket is told to keep the errors the network sends back, and sends once to a port where no
// one listens: the answer waits on it as an error, which the next receive returns.
TEST_F (Datagrams, AFailedReceiveIsLoggedAndReceivingGoesOn)
{
    discover ({ { "A", "127.0.0.2" } });
    ASSERT_TRUE (transport.Start (0));
    UdpPeer device ("127.0.0.2", CMidiDante::kDevicePort);
    // The transport's own socket, found by its port.
    const int listening = socketBoundTo (CMidiDante::kLocalPort);
    ASSERT_GE (listening, 0);
    const int on = 1;
    // IP_RECVERR makes the socket queue errors the network reports back, so the next receive
    // returns them.
    ASSERT_EQ (::setsockopt (listening, IPPROTO_IP, IP_RECVERR, &on, sizeof (on)), 0);
    const sockaddr_in nobody = UdpPeer::endpoint ("127.0.0.5", 9);
    ASSERT_EQ (::sendto (listening, "x", 1, 0, reinterpret_cast<const sockaddr*> (&nobody), sizeof (nobody)), 1);
    // The error must be queued before the real datagram is sent behind it.
    ASSERT_TRUE (waitFor (listening, POLLERR)) << "no error came back";
    ASSERT_TRUE (device.sendTo (kLocalHost, CMidiDante::kLocalPort, { 7 }));
    ASSERT_TRUE (waitFor (listening, POLLIN));

    // One Service first meets the error and then the datagram.
    transport.Service();
    EXPECT_EQ (log.count (CMidiDante::ReceiveErrorLine (1)), 1) << log.text();
    EXPECT_EQ (readAll (0), (std::vector<uint8_t>{ 7 })) << "the datagram behind the error is taken";
}

// Sixteen devices use every slot: each one's datagram reaches its own connection, the last one's too,
// and a stranger's is dropped unseen.
TEST_F (Datagrams, EveryOneOfTheMostConnectionsHearsItsOwnDevice)
{
    std::vector<std::pair<std::string, std::string>> devices;
    // One device per connection slot.
    for (int i = 0; i < CMidiDante::kMaxConnections; ++i)
        devices.push_back ({ "U" + std::string (i < 10 ? "0" : "") + std::to_string (i), deviceAddress (i) });
    discover (devices);
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (uint16_t i = 0; i < CMidiDante::kMaxConnections; ++i)
    {
        ASSERT_TRUE (transport.Start (i));
        peers.push_back (std::make_unique<UdpPeer> (deviceAddress (i).c_str(), CMidiDante::kDevicePort));
        // Each device's datagram carries its index followed by 0xF7.
        ASSERT_TRUE (peers.back()->sendTo (kLocalHost, CMidiDante::kLocalPort, { (uint8_t) i, 0xF7 }));
    }
    UdpPeer stranger ("127.0.0.99", CMidiDante::kDevicePort);
    // The stranger's oversize datagram arrives between the devices' datagrams.
    ASSERT_TRUE (stranger.sendTo (kLocalHost, CMidiDante::kLocalPort, std::vector<uint8_t> (CMidiDante::kReceiveBufferSize + 1, 0xEE)));
    // The last device sends once more after the stranger, so it is checked that reception goes on
    // past the dropped datagram.
    ASSERT_TRUE (peers.back()->sendTo (kLocalHost, CMidiDante::kLocalPort, { 0xF7 }));

    transport.Service();
    for (uint16_t i = 0; i < CMidiDante::kMaxConnections; ++i)
    {
        SCOPED_TRACE (transport.GetDeviceName (i));
        auto expected = std::vector<uint8_t>{ (uint8_t) i, 0xF7 };
        // The last connection also gets the second datagram, a lone 0xF7.
        if (i + 1 == CMidiDante::kMaxConnections)
            expected.push_back (0xF7);
        EXPECT_EQ (readAll (i), expected);
    }
    // Dropping the stranger's oversize datagram writes no receive error line.
    EXPECT_FALSE (log.text().contains ("recvfrom")) << log.text();
}

// Each array is allocated at exactly its size, so that a look past its last slot trips the address
// sanitizer; the row with the sender just behind the connections' slots shows it without one.
TEST (SenderCheck, LooksAtEveryConnectionAndNoFurther)
{
    constexpr uint16_t kAll = CMidiDante::kMaxConnections;
    constexpr int kStranger = -1;
    const struct
    {
        const char* what;
        uint16_t slots; // of the array
        uint16_t count; // connections in use
        int senderAt;   // the slot that holds the sender's address
        bool expected;
    } rows[] = {
        { "the first of all connections", kAll, kAll, 0, true },
        { "the last of all connections", kAll, kAll, kAll - 1, true },
        { "a stranger, with all connections in use", kAll, kAll, kStranger, false },
        { "just behind all connections", kAll + 1, kAll, kAll, false },
        { "a slot not in use", kAll, 3, 3, false },
    };
    const uint32_t stranger = ipv4 ("127.0.0.99");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each array has exactly row.slots entries.
        std::unique_ptr<uint32_t[]> addresses (new uint32_t[row.slots]);
        // Slot i holds the address of device i, starting at 127.0.0.2.
        for (int i = 0; i < row.slots; ++i)
            addresses[(size_t) i] = ipv4 (deviceAddress (i).c_str());
        // The stranger's address appears in no slot.
        const uint32_t sender = row.senderAt == kStranger ? stranger : addresses[(size_t) row.senderAt];
        // The sender is in a slot at or past count, so the expected false means the check reads
        // only the first count slots.
        EXPECT_EQ (CMidiDante::IsConnectionAddress (addresses.get(), row.count, sender), row.expected);
    }
}

TEST_F (Datagrams, OversizeDatagramsMakeOneLinePerServiceAndNoneFromStrangers)
{
    discover ({ { "A", "127.0.0.2" }, { "B", "127.0.0.3" } });
    ASSERT_TRUE (transport.Start (0));
    UdpPeer device ("127.0.0.2", CMidiDante::kDevicePort), other ("127.0.0.3", CMidiDante::kDevicePort),
        stranger ("127.0.0.9", CMidiDante::kDevicePort);
    // One byte over the receive buffer, so every one of these datagrams is refused.
    const std::vector<uint8_t> oversize (CMidiDante::kReceiveBufferSize + 1, 0xDD);

    const struct
    {
        const char* what;
        std::vector<UdpPeer*> senders;
        int expectedCount; // 0: no line
    } rows[] = {
        { "three from the device", { &device, &device, &device }, 3 },
        { "one each from the device and the other device", { &device, &other }, 2 },
        { "five from a stranger", { &stranger, &stranger, &stranger, &stranger, &stranger }, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Log lines are counted before the row, so only this row's lines are measured.
        const int linesBefore = juce::StringArray::fromLines (log.text()).size();
        for (auto* sender : row.senders)
            ASSERT_TRUE (sender->sendTo (kLocalHost, CMidiDante::kLocalPort, oversize));
        // A one-byte marker from the device follows the oversize datagrams.
        ASSERT_TRUE (device.sendTo (kLocalHost, CMidiDante::kLocalPort, { 7 }));
        // One call takes them all: the marker behind them arrived.
        transport.Service();
        EXPECT_EQ (readAll (0), (std::vector<uint8_t>{ 7 }));
        const int linesAfter = juce::StringArray::fromLines (log.text()).size();
        // All refusals in one Service give a single line, and refusals from strangers give none.
        EXPECT_EQ (linesAfter - linesBefore, row.expectedCount > 0 ? 1 : 0);
        if (row.expectedCount > 0)
        {
            // The single line carries the number of datagrams refused in that Service.
            EXPECT_EQ (log.count (CMidiDante::ReceiveErrorLine (row.expectedCount)), 1);
        }
    }
}

// What flooded the log: oversize datagrams from any host while a unit is polled.
TEST_F (Datagrams, AnOversizeFloodFromAStrangerLeavesTheLogAlone)
{
    sim::SimNetworkUnitConfig config;
    config.hostNumber = 2;
    config.name = "Polled";
    config.profile = sim::vanto (4, 5);
    sim::SimNetworkUnit device (config);
    std::string error;
    // On failure the message from start is shown.
    ASSERT_TRUE (device.start (error)) << error;
    discover ({ { config.name, "127.0.0.2" } });
    CMidiDevice unit;
    // The unit reads and writes through connection 0 of the transport.
    ASSERT_TRUE (unit.Attach (&transport, 0));
    // Log lines are counted only from here on, so lines written during setup are not measured.
    const int linesBefore = juce::StringArray::fromLines (log.text()).size();

    std::atomic<bool> flooding{ true };
    std::atomic<int> sent{ 0 };
    std::thread flood (
        [&]
        {
            UdpPeer stranger ("127.0.0.9", 40002);
            // 100 bytes over the receive buffer, so every datagram is refused.
            const std::vector<uint8_t> oversize (CMidiDante::kReceiveBufferSize + 100, 0xEE);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            // About the pace that was seen, several thousand a second; faster would only fill the
            // socket's buffer and drop the unit's replies, which no program on this side can help.
            while (flooding && std::chrono::steady_clock::now() < deadline)
            {
                if (stranger.sendTo (kLocalHost, CMidiDante::kLocalPort, oversize))
                    ++sent;
                // A 100 microsecond pause between sends keeps to the pace described above.
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });
    // The unit is polled while the flood goes on, as while its confirmation box is open.
    int answered = 0;
    // Fifty register reads during the flood; the test expects every one to be answered.
    for (int i = 0; i < 50; ++i)
        answered += unit.ReadRegisters (1, 31) ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    // Polling goes on until the flood has sent 1000 datagrams or five seconds pass.
    while (sent < 1000 && std::chrono::steady_clock::now() < deadline)
        unit.ReadRegisters (1, 31);
    flooding = false;
    flood.join();
    device.stop();

    ASSERT_GE (sent.load(), 1000) << "the flood must have been under way";
    EXPECT_EQ (answered, 50) << "the unit is heard through the flood";
    const int linesAfter = juce::StringArray::fromLines (log.text()).size();
    // At most two new lines over the whole flood.
    EXPECT_LE (linesAfter - linesBefore, 2) << log.text().getLastCharacters (2000);
}

TEST_F (Datagrams, ServiceTakesABoundedNumberOfDatagramsPerCall)
{
    discover ({ { "A", "127.0.0.2" } });
    ASSERT_TRUE (transport.Start (0));
    UdpPeer device ("127.0.0.2", CMidiDante::kDevicePort);
    // All 100 one-byte datagrams are waiting before the first Read.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (device.sendTo (kLocalHost, CMidiDante::kLocalPort, { (uint8_t) i }));

    uint8_t buffer[256];
    int received = 0;
    // The buffer holds 256 bytes, so the number read is limited by how many datagrams one Service
    // takes, not by the buffer.
    ASSERT_TRUE (transport.Read (0, buffer, (int) sizeof (buffer), &received));
    EXPECT_EQ (received, CMidiDante::kMaxDatagramsPerService);
    ASSERT_TRUE (transport.Read (0, buffer, (int) sizeof (buffer), &received));
    // The second Read takes the rest of the 100.
    EXPECT_EQ (received, 100 - CMidiDante::kMaxDatagramsPerService);
}

TEST_F (Datagrams, AFloodDoesNotHoldRead)
{
    discover ({ { "A", "127.0.0.2" } });
    ASSERT_TRUE (transport.Start (0));
    std::atomic<bool> flooding{ true };
    std::atomic<int> sent{ 0 };
    std::thread flood (
        [&]
        {
            // The stranger sends four-byte datagrams as fast as it can, from port 40001.
            UdpPeer stranger ("127.0.0.9", 40001);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (flooding && std::chrono::steady_clock::now() < deadline)
                if (stranger.sendTo (kLocalHost, CMidiDante::kLocalPort, { 1, 2, 3, 4 }))
                    ++sent;
        });
    // Under way: more datagrams than one Service takes.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    // Waits, for at most five seconds, until the flood has sent more than one Service takes.
    while (sent <= CMidiDante::kMaxDatagramsPerService && std::chrono::steady_clock::now() < started)
        std::this_thread::yield();
    const int sentBefore = sent;

    // Reads go on until the flood has sent more than one Service takes since they began.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    auto longest = std::chrono::steady_clock::duration::zero();
    uint8_t buffer[16];
    int received = 0;
    int reads = 0;
    // Reads continue for at least 20 calls and until the flood has sent more than one Service's
    // worth since the reads began, within five seconds.
    while ((reads < 20 || sent - sentBefore <= CMidiDante::kMaxDatagramsPerService) && std::chrono::steady_clock::now() < deadline)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE (transport.Read (0, buffer, (int) sizeof (buffer), &received));
        // Keeps the slowest single Read.
        longest = std::max (longest, std::chrono::steady_clock::now() - start);
        ++reads;
    }
    const int sentDuring = sent - sentBefore;
    flooding = false;
    flood.join();
    ASSERT_GT (sentBefore, CMidiDante::kMaxDatagramsPerService) << "the flood never started";
    ASSERT_GT (sentDuring, CMidiDante::kMaxDatagramsPerService) << "the flood did not go on while Read was called";
    EXPECT_LT (longest, std::chrono::seconds (1)) << "each Read returns while the flood goes on";
    // The stranger's bytes never reach connection 0, so the last Read returned nothing.
    EXPECT_EQ (received, 0);
}
} // namespace
