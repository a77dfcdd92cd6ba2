// The USB MIDI transport's discovery and connections over the simulated port set: crossed pairs,
// an echoing "Midi Through" port, ports that refuse to open, the one-second bound, the name filter,
// and traffic on every input while ports open and close.

#include <gtest/gtest.h>

#include <chrono>

#include "device/transport/CMidiPort.h"
#include "device/unit/CMidiDevice.h"
#include "sim/midiports/SimMidiPortSet.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/ScopedFileLog.h"

namespace
{
using Clock = std::chrono::steady_clock;

int64_t msSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// Answers every message with the same bytes, e.g. a reply naming an output that does not exist.
class ScriptedPeer final : public sim::SimMidiPeer
{
public:
    explicit ScriptedPeer (std::vector<uint8_t> answer) : reply (std::move (answer)) {}
    void receive (const uint8_t*, size_t) override
    {
        std::lock_guard<std::mutex> g (lock);
        pending.insert (pending.end(), reply.begin(), reply.end());
    }
    size_t transmit (uint8_t* destination, size_t maximum) override
    {
        std::lock_guard<std::mutex> g (lock);
        const size_t n = std::min (maximum, pending.size());
        std::copy_n (pending.begin(), n, destination);
        pending.erase (pending.begin(), pending.begin() + (long) n);
        return n;
    }

private:
    std::mutex lock;
    std::vector<uint8_t> reply, pending;
};

class UsbDiscovery : public ::testing::Test
{
protected:
    std::shared_ptr<sim::SimUnit> unit (sim::UnitProfile p)
    {
        return std::make_shared<sim::SimUnit> (p);
    }

    ScopedFileLog log;
    sim::SimMidiPortSet ports;
};

TEST_F (UsbDiscovery, CrossedPairsAndAnEchoThatPairsNothing)
{
    const int in0 = ports.addInput ("Unit A In"), in1 = ports.addInput ("Unit B In");
    const int through = ports.addInput ("Midi Through Port-0");
    const int out0 = ports.addOutput ("Unit B Out"), out1 = ports.addOutput ("Unit A Out");
    const int throughOut = ports.addOutput ("Midi Through Port-0");
    auto vanto = unit (sim::vanto (4, 5)), quenda = unit (sim::quenda());
    ports.wireUnit (out1, vanto, in0);
    ports.wireUnit (out0, quenda, in1);
    ports.wireEcho (throughOut, through);

    CMidiPort usb (ports);
    ASSERT_EQ (usb.GetNumberOfConnections(), 2);
    EXPECT_EQ (log.count ("CMidiPort Found Input [0] Output [1]"), 1);
    EXPECT_EQ (log.count ("CMidiPort Found Input [1] Output [0]"), 1);
    EXPECT_EQ (log.count ("Open MidiIn [Midi Through Port-0]"), 1);
    EXPECT_EQ (ports.openInputs(), 0) << "discovery closes what it opened";
    EXPECT_EQ (ports.openOutputs(), 0);
    EXPECT_EQ (ports.sentOn (throughOut).size(), 1u) << "the echo got its request and returned it";

    // Connection 0 is input 0 with output 1: the Vanto.
    const struct
    {
        uint16_t connection;
        uint8_t family;
        const char* name;
    } expected[] = { { 0, sim::family::Vanto, "Unit A Out" }, { 1, sim::family::Quenda, "Unit B Out" } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.connection);
        CMidiDevice device;
        ASSERT_TRUE (device.Attach (&usb, e.connection));
        EXPECT_EQ (device.m_aRegisters[1], e.family);
        char name[64];
        ASSERT_TRUE (usb.GetName (e.connection, name, sizeof name));
        EXPECT_STREQ (name, e.name);
    }
    EXPECT_EQ (ports.openInputs(), 0) << "a unit closes its connection when it goes";
    EXPECT_FALSE (usb.IsOpen (2));
    EXPECT_FALSE (usb.Start (2));
}

TEST_F (UsbDiscovery, TheOneSecondBoundAndTheEarlyReturn)
{
    const int in0 = ports.addInput ("In 0"), in1 = ports.addInput ("In 1");
    const int out0 = ports.addOutput ("Out 0"), out1 = ports.addOutput ("Out 1");
    ports.wireUnit (out0, unit (sim::vanto (4, 5)), in0);
    ports.wireUnit (out1, unit (sim::orelle16()), in1);
    {
        const auto start = Clock::now();
        CMidiPort usb (ports);
        EXPECT_EQ (usb.GetNumberOfConnections(), 2);
        EXPECT_LT (msSince (start), 500) << "every input answered: no need to wait";

        const size_t sent = ports.sentOn (out0).size();
        EXPECT_EQ (usb.GetNumberOfConnections(), 2);
        EXPECT_EQ (ports.sentOn (out0).size(), sent) << "the count is kept, the ports are left alone";
    }

    ports.addInput ("Silent In");
    const auto start = Clock::now();
    CMidiPort usb (ports);
    EXPECT_EQ (usb.GetNumberOfConnections(), 2);
    EXPECT_GE (msSince (start), 1000);
    EXPECT_LT (msSince (start), 1900);
}

TEST_F (UsbDiscovery, PortsThatDoNotOpenAndRepliesThatDoNotPair)
{
    ports.addInput ("Broken In", true);
    const int in = ports.addInput ("Unit In");
    const int stray = ports.addInput ("Stray In");
    const int broken = ports.addOutput ("Broken Out", true);
    const int out = ports.addOutput ("Unit Out");
    const int strayOut = ports.addOutput ("Stray Out");
    const int liar = ports.addInput ("Liar In");
    const int liarOut = ports.addOutput ("Liar Out");
    ports.wireUnit (out, unit (sim::vanto (4, 5)), in);
    // Replies that pair nothing: one names output position 5 (register 69), beyond the four outputs
    // attempted; one names position 0 (register 64), the output that failed to open.
    ports.wire (strayOut,
                std::make_shared<ScriptedPeer> (std::vector<uint8_t>{ 0xF0, 0x00, 0x01, 0x54, 0x72, 0x14, 0x00, 0x11, 0x00, 0xF7 }), stray);
    ports.wire (liarOut,
                std::make_shared<ScriptedPeer> (std::vector<uint8_t>{ 0xF0, 0x00, 0x01, 0x54, 0x72, 0x00, 0x00, 0x11, 0x00, 0xF7 }), liar);

    CMidiPort usb (ports);
    ASSERT_EQ (usb.GetNumberOfConnections(), 1);
    EXPECT_EQ (log.count ("Open MidiIn [Broken In] FAILED!"), 1);
    EXPECT_EQ (log.count ("Open MidiOut [Broken Out] FAILED!"), 1);
    EXPECT_TRUE (ports.sentOn (broken).empty());
    // The failed output keeps position 0, so the unit's output is asked for register 65.
    ASSERT_EQ (ports.sentOn (out).size(), 1u);
    EXPECT_EQ (ports.sentOn (out)[0], (std::vector<uint8_t>{ 0xF0, 0x00, 0x01, 0x54, 0x6A, 0x04, 0x00, 0xF7 }));
    EXPECT_EQ (log.count ("CMidiPort Found Input [0] Output [1]"), 1);
    EXPECT_EQ (log.count ("CMidiPort Found Input [1] Output [5]"), 1);
    EXPECT_EQ (log.count ("CMidiPort Found Input [2] Output [0]"), 1);

    CMidiDevice device;
    EXPECT_TRUE (device.Attach (&usb, 0));
}

TEST_F (UsbDiscovery, TheNameFilterLeavesOtherPortsAlone)
{
    const int in = ports.addInput ("Tyvo Vanto In"), other = ports.addInput ("Keyboard");
    const int otherOut = ports.addOutput ("Synth"), out = ports.addOutput ("Tyvo Vanto Out");
    ports.wireUnit (out, unit (sim::vanto (4, 5)), in);
    ports.wireEcho (otherOut, other);

    CMidiPort usb (ports);
    usb.SetNameFilter ("Tyvo");
    ASSERT_EQ (usb.GetNumberOfConnections(), 1);
    EXPECT_TRUE (ports.sentOn (otherOut).empty());
    EXPECT_EQ (log.count ("Open MidiIn [Keyboard]"), 0);
    // The skipped output takes no position: the unit's output is position 0.
    EXPECT_EQ (log.count ("CMidiPort Found Input [0] Output [0]"), 1);
}

TEST_F (UsbDiscovery, TrafficOnEveryInputWhilePortsOpenAndClose)
{
    // Active sensing and clock on every running input all the time, as real gear sends them; a
    // probe or a queue freed under the input thread shows here (under the sanitizers).
    constexpr uint16_t kUnits = 12;
    for (int i = 0; i < kUnits; ++i)
    {
        const int in = ports.addInput ("In " + std::to_string (i));
        const int out = ports.addOutput ("Out " + std::to_string (i));
        auto p = sim::vanto (4, 5);
        p.serialUnit = (uint16_t) (0x100 + i);
        ports.wireUnit (out, unit (p), in);
    }
    ports.addInput ("Midi Through");
    ports.setChatter (true);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        CMidiPort usb (ports);
        ASSERT_EQ (usb.GetNumberOfConnections(), kUnits);
        for (uint16_t c = 0; c < kUnits; ++c)
        {
            CMidiDevice device;
            ASSERT_TRUE (device.Attach (&usb, c));
            EXPECT_EQ (device.m_aRegisters[14], c) << "each connection reaches its own unit";
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE (usb.Start (c)); // reopens: the old queue goes while clocks arrive
        }
    }
    EXPECT_GT (ports.callbacksDelivered(), 100);
    EXPECT_EQ (ports.openInputs(), 0);
}
} // namespace
