// The driver MIDI transport against the simulated driver: which cards become connections, what it
// logs, and how it opens, reads and closes a card's MIDI port.

#include <gtest/gtest.h>

#include "device/transport/CMidiHal.h"
#include "device/unit/CMidiDevice.h"
#include "sim/driver/SimUnitPeer.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/ScopedFileLog.h"
#include "support/TempFolder.h"

namespace
{
// Fixture shared by every test below. Members are built in declaration order, so the temp folder
// exists before TYVO_DRIVER_DIR and the simulated driver are given its path.
class DriverTransport : public ::testing::Test
{
protected:
    // Puts a card with this device id on the adapter slot. Id 0 is what the first test uses to
    // blank a slot.
    void card (int adapter, uint16_t id)
    {
        sim::SimAdapterConfig c;
        c.deviceId = id;
        driver.setAdapter (adapter, c);
    }

    // Counts the requests of this name that the simulated driver recorded, so a test can tell
    // whether the transport reached the driver at all.
    int midiRequests (const std::string& name)
    {
        int n = 0;
        for (const auto& r : driver.requests())
            n += r.request == name ? 1 : 0;
        return n;
    }

    ScopedFileLog log;
    TempFolder folder;
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
};

TEST_F (DriverTransport, ConnectionsFromTheAllowedList)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<int, uint16_t>> cards;
        std::vector<uint16_t> allowed;
        std::vector<const char*> lines;
    } cases[] = {
        { "caller's list", { { 0, 0x6016 }, { 2, 0x0028 } }, { 0x6016 }, { "On List: Adding Connection [0] for Card [0] 6016" } },
        { "built-in list",
          { { 1, 0x0014 }, { 3, 0x0028 }, { 5, 0x3116 } },
          {},
          { "No List: Adding Connection [0] for Card [1] 0014", "No List: Adding Connection [1] for Card [5] 3116" } },
        { "none allowed", { { 0, 0x0028 }, { 1, 0x6014 } }, { 0x3114 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one driver, so all eight slots are blanked first; otherwise cards from
        // the previous case would still be there.
        for (int a = 0; a < 8; ++a)
            card (a, 0);
        for (const auto& [adapter, id] : c.cards)
            card (adapter, id);
        // The log checks below expect these raw values to appear as the version and date text, and
        // only when at least one connection was added.
        driver.setDriverVersion (0x02001802);
        driver.setDriverDate (0x992B);
        ASSERT_TRUE (driver.start());
        // Only log text written after this point is compared, so each case sees just what its own
        // CMidiHal logged.
        const juce::String before = log.text();
        {
            // The HAL lives in its own block so that it is destroyed before the log is read and
            // before the driver stops. Connection numbers count only accepted cards, while card
            // numbers are adapter slots. For example, the built-in list yields connection 1 for
            // card 5.
            CMidiHal hal (c.allowed);
            EXPECT_EQ (hal.GetNumberOfConnections(), c.lines.size());
            EXPECT_EQ (hal.GetType(), 1);
        }
        const juce::String logged = log.text().substring (before.length());
        for (const char* line : c.lines)
            EXPECT_TRUE (logged.contains (line)) << line;
        EXPECT_EQ (logged.contains ("Driver Version: 2.0 Build 24b"), ! c.lines.empty());
        EXPECT_EQ (logged.contains ("Driver Date: Sep 11 2025"), ! c.lines.empty());
        driver.stop();
    }
}

TEST_F (DriverTransport, NoDriverNoConnections)
{
    CMidiHal hal ({});
    EXPECT_EQ (hal.GetNumberOfConnections(), 0);
    EXPECT_FALSE (log.text().contains ("Driver Version"));
}

TEST_F (DriverTransport, AFailedOpenIsTriedAgain)
{
    card (2, 0x3114);
    // The test relies on this fault making only the first MIDI_OPEN on adapter 2 fail.
    driver.addFault ({ "MIDI_OPEN", 2, -1, -1, 1, 1 });
    ASSERT_TRUE (driver.start());
    CMidiHal hal ({});
    ASSERT_EQ (hal.GetNumberOfConnections(), 1);

    EXPECT_FALSE (hal.Start (0));
    EXPECT_EQ (log.count ("CMidiHal::Start Failed!"), 1);
    EXPECT_FALSE (hal.IsOpen (0));
    const uint8_t b = 0xF8;
    EXPECT_FALSE (hal.Write (0, &b, 1));
    EXPECT_EQ (midiRequests ("MIDI_WRITE"), 0) << "nothing is written to a port that did not open";
    // Closing a port that never opened reports success and sends no MIDI_CLOSE.
    EXPECT_TRUE (hal.Close (0));
    EXPECT_EQ (midiRequests ("MIDI_CLOSE"), 0);

    EXPECT_TRUE (hal.Start (0));
    // Two opens in total: the failed one and this retry.
    EXPECT_EQ (midiRequests ("MIDI_OPEN"), 2);
    EXPECT_TRUE (hal.IsOpen (0));
    EXPECT_TRUE (hal.Start (0));
    EXPECT_EQ (midiRequests ("MIDI_OPEN"), 2) << "an open port is not opened again";
}

TEST_F (DriverTransport, AUnitWhosePortWasRefusedIsHeardAtTheNextPoll)
{
    card (0, 0x6016);
    auto unit = std::make_shared<sim::SimUnit> (sim::quenda());
    driver.attachMidiPeer (0, std::make_shared<sim::SimUnitPeer> (unit));
    ASSERT_TRUE (driver.start());
    CMidiHal hal ({});
    CMidiDevice device;
    ASSERT_TRUE (device.Attach (&hal, 0));

    // The port goes away and refuses the first reopening.
    hal.Close (0);
    // The failing reopen makes this poll return false. The next poll opens the port again and
    // registers can be read.
    driver.addFault ({ "MIDI_OPEN", 0, -1, -1, 1, 1 });
    EXPECT_FALSE (device.PollService());
    EXPECT_FALSE (hal.IsOpen (0));
    unit->clearLog();
    device.PollService();
    EXPECT_TRUE (hal.IsOpen (0));
    EXPECT_TRUE (device.ReadRegisters (56, 58));
}

TEST_F (DriverTransport, ReadTakesAtMostWhatIsAskedAndDropsTheRest)
{
    card (0, 0x3116);
    ASSERT_TRUE (driver.start());
    CMidiHal hal ({});
    ASSERT_TRUE (hal.Start (0));
    // 300 bytes arrive, but the first read takes only 100 and leaves buffer[100] untouched. The
    // second read gets 0, so the other 200 were dropped rather than kept.
    driver.pushMidiToHost (0, std::vector<uint8_t> (300, 0x42));
    std::vector<uint8_t> buffer (400, 0);
    int n = 0;
    ASSERT_TRUE (hal.Read (0, buffer.data(), 100, &n));
    EXPECT_EQ (n, 100);
    EXPECT_EQ (buffer[100], 0);
    ASSERT_TRUE (hal.Read (0, buffer.data(), 100, &n));
    EXPECT_EQ (n, 0);

    char name[16];
    EXPECT_TRUE (hal.GetName (0, name, sizeof name));
    EXPECT_STREQ (name, "Thunderbolt 3");

    const std::vector<uint8_t> tooLong (2049, 0xF8);
    // 2049 bytes is past the HAL's bound, so the write is refused outright and no shortened
    // message is sent.
    EXPECT_FALSE (hal.Write (0, tooLong.data(), (int) tooLong.size()));
    EXPECT_EQ (midiRequests ("MIDI_WRITE"), 0) << "never cut short";
}

TEST_F (DriverTransport, DestructionClosesOpenPortsOnly)
{
    card (0, 0x3114);
    card (1, 0x6014);
    ASSERT_TRUE (driver.start());
    {
        CMidiHal hal ({});
        ASSERT_EQ (hal.GetNumberOfConnections(), 2);
        // Only port 1 is opened. The single MIDI_CLOSE after destruction shows that port 0 was
        // left alone.
        ASSERT_TRUE (hal.Start (1));
        EXPECT_TRUE (driver.midiOpen (1));
    }
    EXPECT_FALSE (driver.midiOpen (1));
    EXPECT_EQ (midiRequests ("MIDI_CLOSE"), 1);
}
} // namespace
