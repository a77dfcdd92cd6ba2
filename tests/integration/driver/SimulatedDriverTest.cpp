// CMixerAPI through the real stand-in against the simulated driver.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/mixer/CMixerAPI.h"
#include "sim/driver/DriverScenario.h"
#include "sim/driver/UnitScenario.h"
#include "sim/network/NetworkScenario.h"
#include "sim/unit/SimWire.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/driver/SimUnitPeer.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/NoMalformedRequests.h"
#include "support/TempFolder.h"

namespace
{
// Members are built in declaration order: the folder, then TYVO_DRIVER_DIR pointing at it, then
// the driver serving that folder, and only then the mixer, so the variable is set before the
// driver or the mixer exists.
struct DriverFixture : ::testing::Test
{
    TempFolder folder;
    ScopedEnv env{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
    CMixerAPI mixer;

    // Applies the scenario one line at a time and stops the test at the first line the driver
    // refuses, reporting that line's error.
    void load (const std::string& scenario)
    {
        for (const auto& line : sim::parseScenario (scenario))
        {
            std::string error;
            ASSERT_TRUE (sim::applyDriverLine (driver, line, error)) << error;
        }
    }
    // Slots 0, 1 and 3 hold cards and slot 2 stays empty; several tests rely on that empty slot
    // being refused. The driver must be started before the mixer opens.
    void SetUp() override
    {
        load ("driver version=2.0.24b date=2025-09-11\n"
              "adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=2\n"
              "adapter 1 id=0x0061 serial=0x613c2567 firmware=2.3 date=2024-11-20 prom=1\n"
              "adapter 3 id=0x3114 serial=0x14512007 firmware=6.4 pcb=3 prom=1\n");
        ASSERT_TRUE (driver.start());
        ASSERT_EQ (mixer.Open(), 0);
    }
    void TearDown() override
    {
        // No test may leave a malformed request behind; tests that send them on purpose clear them
        // through expectMalformed, which compares the notes in the order they were recorded.
        EXPECT_TRUE (noMalformedRequests (driver));
    }

    // A test that breaks the formats on purpose: the requests it expects refused, by their notes.
    void expectMalformed (const std::vector<std::string>& notes)
    {
        std::vector<std::string> seen;
        for (const auto& r : driver.malformedRequests())
            seen.push_back (r.note);
        EXPECT_EQ (seen, notes);
        driver.clearMalformed();
    }

    // Starts from 0xFFFFFFFF so a call that leaves the value unwritten shows in the comparison; a
    // nonzero result fails the test with adapter/control in the message.
    uint32_t control (uint16_t adapter, uint16_t number, uint16_t channel = 0)
    {
        uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ (mixer.GetControl (adapter, number, channel, &value), 0) << adapter << "/" << number;
        return value;
    }
};

// Each byte is i*13 plus i>>8, cut to 8 bits. Without the second term 13*256 is 0 mod 256 and the
// pattern would repeat every 256 bytes; with it, byte 20 is 260 mod 256 = 4 while byte 276 is 3589
// mod 256 = 5, so a 256-byte shift is caught.
std::vector<uint8_t> pattern (size_t size)
{
    std::vector<uint8_t> v (size);
    for (size_t i = 0; i < size; ++i)
        v[i] = (uint8_t) (i * 13 + (i >> 8));
    return v;
}
} // namespace

TEST_F (DriverFixture, AdaptersAndControlsFromTheScenario)
{
    // Control 246 gives the packed driver version: 0x02001802 is the value the versions table
    // below expects parseDriverVersion to make of "2.0.24b".
    EXPECT_EQ (control (0, 246), 0x02001802u);
    // Control 247 gives the driver line's packed date: 2025-09-11 reads 0x992B, seven above the
    // 0x9924 that parsePackedDate gives for 2025-09-04 below.
    EXPECT_EQ (control (5, 247), 0x992Bu) << "driver controls answer on any adapter";

    // Firmware 6.5 reads 0x0506, but the Talun in slot 1 packs 2.3 as 2 | 3<<6 = 194. Only slot 0,
    // whose line says prom=2, reads a nonzero control 218.
    const struct
    {
        uint16_t adapter;
        uint16_t id;
        uint32_t serial;
        uint32_t firmware;
        uint32_t pcb;
        uint32_t mistat;
    } table[] = {
        { 0, 0x0028, 0x28a12345, 0x0506, 2, 0x4000 },
        { 1, 0x0061, 0x613c2567, 2 | 3 << 6, 0, 0 },
        { 3, 0x3114, 0x14512007, 0x0406, 3, 0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.adapter);
        EXPECT_EQ (mixer.GetAdapterDeviceId (row.adapter), row.id);
        EXPECT_EQ (control (row.adapter, 244), row.serial);
        EXPECT_EQ (control (row.adapter, 242), row.firmware);
        EXPECT_EQ (control (row.adapter, 241), row.pcb);
        EXPECT_EQ (control (row.adapter, 218), row.mistat);
    }
    // The card line's date=2024-03-05 reads back packed the same way as the driver date.
    EXPECT_EQ (control (0, 243), 0x8325u) << "2024-03-05 packed";
    // An empty slot's device id reads 0, the same value a faulted adapter request gives in the
    // fault test.
    EXPECT_EQ (mixer.GetAdapterDeviceId (2), 0);

    uint32_t value = 1;
    // Both refused calls are recorded as malformed in this order, and the second one sets the
    // value to 0 even though it was 1 before the call.
    EXPECT_EQ (mixer.GetControl (2, 244, 0, &value), 1) << "an empty slot has no card controls";
    EXPECT_EQ (mixer.GetControl (0, 999, 0, &value), 1);
    EXPECT_EQ (value, 0u);
    expectMalformed ({ "no card in that slot", "control the card does not have" });

    // The Talun's date, PROM select and serial live in its byte bank, and its MISTAT tells no PROM.
    EXPECT_EQ (control (1, 13, 7), 0x34u);
    EXPECT_EQ (control (1, 13, 8), 0x8Bu);
    EXPECT_EQ (control (1, 13, 5), 0x10u);
    EXPECT_EQ (control (1, 13, 12), 0x02u);
    EXPECT_EQ (control (1, 13, 13), 0x33u);
    EXPECT_EQ (control (1, 13, 14), 0x67u);
    EXPECT_EQ (control (1, 13, 15), 0x05u);
}

TEST_F (DriverFixture, ReopeningClosesTheHandleHeldBefore)
{
    // With the open in SetUp the mixer opens six times; each Open must release the handle it held,
    // so the driver ends with a single connection.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ (mixer.Open(), 0);
    // The server accepts a connection and notices a closed one on its own threads, which a loaded
    // machine under a sanitizer may keep waiting for well over a second.
    const auto settlesAt = [this] (int expected)
    {
        // Polls every 5 ms for up to 2000 rounds, about ten seconds, and returns the count as it
        // stands when the wait ends, matched or not.
        for (int wait = 0; wait < 2000 && driver.connectionCount() != expected; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return driver.connectionCount();
    };
    EXPECT_EQ (settlesAt (1), 1);
    mixer.CloseMixerDevice();
    EXPECT_EQ (settlesAt (0), 0);
}

TEST_F (DriverFixture, FaultsHitTheChosenOccurrenceOnly)
{
    // As the result table shows, this fault on GET_CONTROL of adapter 0, control 244 refuses the
    // second and third matching calls and lets the first, fourth and fifth through.
    driver.addFault ({ "GET_CONTROL", 0, 244, -1, 2, 2 });
    uint32_t value = 0;
    const uint16_t expected[] = { 0, 1, 1, 0, 0 };
    for (uint16_t result : expected)
        EXPECT_EQ (mixer.GetControl (0, 244, 0, &value), result);
    // Control 242 on the same adapter does not match the fault, so it still answers.
    EXPECT_EQ (mixer.GetControl (0, 242, 0, &value), 0) << "other controls are not touched";

    // With -1 in the last place this fault keeps hitting: both lookups of slot 3 read 0 until
    // clearFaults.
    driver.addFault ({ "ADAPTER_INFO", -1, -1, -1, 1, -1 });
    EXPECT_EQ (mixer.GetAdapterDeviceId (3), 0);
    EXPECT_EQ (mixer.GetAdapterDeviceId (3), 0);
    driver.clearFaults();
    EXPECT_EQ (mixer.GetAdapterDeviceId (3), 0x3114);

    // The last entry is the lookup made after clearFaults, described with the value it returned.
    const auto log = driver.requests();
    ASSERT_FALSE (log.empty());
    EXPECT_EQ (log.back().describe(), "ADAPTER_INFO adapter=3 value=0x00003114 ok");
}

TEST_F (DriverFixture, MidiPipeCarriesBytesBothWaysAndCanOverfill)
{
    const uint8_t out[] = { 0xF0, 0x00, 0x01, 0x54, 0x68, 0x04, 0x3C, 0xF7 };
    uint8_t in[4096];
    uint32_t received = 0;
    // Writing before MIDIOpen is refused with 1.
    EXPECT_EQ (mixer.MIDIWrite (3, out, sizeof out), 1) << "port not open";
    ASSERT_EQ (mixer.MIDIOpen (3), 0);
    EXPECT_TRUE (driver.midiOpen (3));
    ASSERT_EQ (mixer.MIDIWrite (3, out, sizeof out), 0);
    // takeMidiFromHost hands back exactly the bytes written, in order.
    EXPECT_EQ (driver.takeMidiFromHost (3), std::vector<uint8_t> (out, out + sizeof out));

    driver.pushMidiToHost (3, { 0xF0, 0x12, 0xF7 });
    ASSERT_EQ (mixer.MIDIRead (3, in, sizeof in, &received), 0);
    EXPECT_EQ (received, 3u);
    // The first read drained the three pushed bytes, so the second succeeds with a count of 0.
    ASSERT_EQ (mixer.MIDIRead (3, in, sizeof in, &received), 0);
    EXPECT_EQ (received, 0u);

    // A MIDI record is 2056 bytes, two 4-byte words and a 2048-byte data field, so an oversize
    // count of 5000 reaches the host as 2048.
    driver.setMidiOversizeCount (3, 5000);
    ASSERT_EQ (mixer.MIDIRead (3, in, sizeof in, &received), 0);
    EXPECT_EQ (received, 2048u);

    // Closing on the client side closes the port in the driver too.
    EXPECT_EQ (mixer.MIDIClose (3), 0);
    EXPECT_FALSE (driver.midiOpen (3));
    EXPECT_EQ (mixer.MIDIOpen (2), 1) << "no card, no port";
    EXPECT_EQ (mixer.MIDIOpen (0), 1) << "a PCI Express card has no MIDI port";
    // Notes follow call order: the empty slot 2 first, then the PCI Express card in slot 0.
    expectMalformed ({ "no card in that slot", "the card has no MIDI port" });
}

// The driver keeps a port's open state per handle and closes a handle's ports with it: after the
// client opens the device again it must open the port again on the new handle.
TEST_F (DriverFixture, MidiPortIsOpenPerHandle)
{
    const uint8_t b = 0xF8;
    ASSERT_EQ (mixer.MIDIOpen (3), 0);
    ASSERT_EQ (mixer.Open(), 0);
    // The old handle is closed on the driver's own threads, so this polls up to 200 rounds of 5
    // ms, about one second, for the port to drop.
    for (int wait = 0; wait < 200 && driver.midiOpen (3); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_FALSE (driver.midiOpen (3)) << "the old handle's port was not closed with it";

    // The new handle must open the port afresh; the write proves the port takes bytes on it.
    EXPECT_EQ (mixer.MIDIOpen (3), 0);
    EXPECT_EQ (mixer.MIDIWrite (3, &b, 1), 0);
    EXPECT_TRUE (driver.midiOpen (3));

    // Open, close and open again: two open requests, the port open at the end.
    EXPECT_EQ (mixer.MIDIClose (3), 0);
    EXPECT_EQ (mixer.MIDIOpen (3), 0);
    EXPECT_EQ (mixer.MIDIWrite (3, &b, 1), 0);
    // Counts open requests across the whole log: the first open, the one on the new handle and the
    // one after the close make three.
    int opens = 0;
    for (const auto& r : driver.requests())
        opens += r.request == "MIDI_OPEN" ? 1 : 0;
    EXPECT_EQ (opens, 3);

    // Another client's handle does not share this one's open state.
    CMixerAPI other;
    // A second client opens and closes the port on a handle of its own; the first client's port
    // must stay open and its write must go through.
    ASSERT_EQ (other.Open(), 0);
    ASSERT_EQ (other.MIDIOpen (3), 0);
    ASSERT_EQ (other.MIDIClose (3), 0);
    EXPECT_TRUE (driver.midiOpen (3));
    EXPECT_EQ (mixer.MIDIWrite (3, &b, 1), 0);
}

TEST_F (DriverFixture, MidiPortReachesAWiredUnit)
{
    // The unit is shared between the peer and the test, so the test can still read what the unit
    // received.
    auto unit = std::make_shared<sim::SimUnit> (sim::vanto (2, 6, 4));
    driver.attachMidiPeer (3, std::make_shared<sim::SimUnitPeer> (unit));
    ASSERT_EQ (mixer.MIDIOpen (3), 0);

    const uint8_t readIdentity[] = { 0xF0, 0x00, 0x01, 0x54, 0x68, 0x04, 0x3C, 0xF7 }; // registers 1-31
    ASSERT_EQ (mixer.MIDIWrite (3, readIdentity, sizeof readIdentity), 0);
    std::vector<uint8_t> reply;
    uint8_t buffer[2048];
    // A reply may come over several reads, so reads are gathered until the last byte is 0xF7 or
    // 100 reads have passed; each read adds only the count it reports.
    for (int i = 0; i < 100 && (reply.empty() || reply.back() != 0xF7); ++i)
    {
        uint32_t received = 0;
        ASSERT_EQ (mixer.MIDIRead (3, buffer, sizeof buffer, &received), 0);
        reply.insert (reply.end(), buffer, buffer + received);
    }
    ASSERT_GT (reply.size(), 8u);
    // The reply opens with the same four bytes as the request.
    EXPECT_EQ (std::vector<uint8_t> (reply.begin(), reply.begin() + 4), (std::vector<uint8_t>{ 0xF0, 0x00, 0x01, 0x54 }));
    EXPECT_EQ (reply.back(), 0xF7);
    // The unit saw exactly one message, the request written above.
    EXPECT_EQ (unit->receivedLog().size(), 1u);
}

TEST_F (DriverFixture, PcieRunFollowsTheTimelineAndKeepsTheImage)
{
    // The samples below move only with this clock's advances, so each advance steps the run by
    // exactly that many milliseconds.
    FakeClock clock (0);
    driver.setPcieTimeline ({ 100, 100, 100, -1, -1 });
    // 4096 + 17 bytes puts 17 bytes past a 4096 boundary, and the stored image must match all 4113
    // of them.
    const auto image = pattern (4096 + 17);
    ASSERT_EQ (mixer.SendProgramRequest (true, 0, 1, image.data(), (uint32_t) image.size()), 0);

    std::vector<uint32_t> seen;
    for (int i = 0; i < 12; ++i)
    {
        // Only the low 14 bits of control 218 are compared; sampled at 0, 100, ... 1100 ms they
        // rise by 0x400 per step from 0x0200 to 0x1A00, reach 0x1F00 and then stay at 0x1C00.
        seen.push_back (control (0, 218) & 0x3FFF);
        clock.advance (100);
    }
    const std::vector<uint32_t> expected = {
        0x0100, 0x0200, 0x0600, 0x0A00, 0x0E00, 0x1200, 0x1600, 0x1A00, 0x1F00, 0x1C00, 0x1C00, 0x1C00
    };
    EXPECT_EQ (seen, expected);
    // The first end closes the run; the second has no run to end and is refused and noted.
    ASSERT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 0);
    EXPECT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 1) << "no run to end";
    expectMalformed ({ "no run" });

    const auto images = driver.images();
    ASSERT_EQ (images.size(), 1u);
    EXPECT_EQ (images[0].card, "pcie");
    EXPECT_EQ (images[0].prom, 1);
    EXPECT_EQ (images[0].bytes, image);
}

TEST_F (DriverFixture, PcieStallFailureAndAbort)
{
    FakeClock clock (0);
    const auto image = pattern (256);
    // Each row starts a run, may abort it through MISCTL, waits one second and reads control 218;
    // the end at the bottom of each row must succeed, since a second start during a run is
    // refused.
    const struct
    {
        sim::SimPcieTimeline timeline;
        bool abort;
        uint32_t after1s;
    } table[] = {
        { { 10, 10, 10, 2, -1 }, false, 0x0200 | 1 << 10 }, // stalls at progress 1
        { { 10, 10, 10, -1, 3 }, false, 0x0200 | 2 << 10 | 1 << 13 },
        { { 10, 10, 10, -1, -1 }, true, 0 },
    };
    for (const auto& row : table)
    {
        driver.setPcieTimeline (row.timeline);
        ASSERT_EQ (mixer.SendProgramRequest (true, 0, 0, image.data(), 256), 0);
        if (row.abort)
        {
            EXPECT_EQ (mixer.SetControl (0, MISCTL, 0, PGM_ABORT), 0);
        }
        clock.advance (1000);
        EXPECT_EQ (control (0, 218) & 0x3FFF, row.after1s);
        EXPECT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 0);
    }
    // The final log entry is the last row's end request.
    EXPECT_NE (driver.requests().back().describe().find ("PROGRAM_END adapter=0"), std::string::npos);
}

TEST_F (DriverFixture, ProgramStartRefusesBadRecords)
{
    const auto image = pattern (256);
    EXPECT_EQ (mixer.SendProgramRequest (true, 1, 0, image.data(), 256), 1) << "the Talun is not driver-programmed";
    EXPECT_EQ (mixer.SendProgramRequest (true, 2, 0, image.data(), 256), 1) << "empty slot";
    EXPECT_EQ (mixer.SendProgramRequest (true, 0, 3, image.data(), 256), 1) << "PROM choice";
    EXPECT_EQ (mixer.SendProgramRequest (true, 0, 0, image.data(), 0), 1) << "empty image";
    // Refused starts store no image.
    EXPECT_TRUE (driver.images().empty());
    // Slot 1 and slot 2 are refused with the same note.
    expectMalformed ({ "no card that the driver programs", "no card that the driver programs", "bad PROM choice", "no image" });

    // One run at a time; the refused start refilled the client's record, which no longer ends the run.
    ASSERT_EQ (mixer.SendProgramRequest (true, 0, 1, image.data(), 256), 0);
    EXPECT_EQ (mixer.SendProgramRequest (true, 0, 1, image.data(), 256), 1);
    EXPECT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 1);
    expectMalformed ({ "a run is already going", "the end record is not the start record as the driver left it" });
}

TEST (SimTalunCrc, CheckValues)
{
    // Three fixed blocks pin blockCrc's output; the Talun test below uses the all-zero result 0x4B
    // to know that a 0x00 checksum for a block of zero words does not match.
    uint8_t block[128];
    for (int i = 0; i < 128; ++i)
        block[i] = (uint8_t) i;
    EXPECT_EQ (sim::SimTalunCard::blockCrc (block), 0x9E);
    std::fill (block, block + 128, 0xA5);
    EXPECT_EQ (sim::SimTalunCard::blockCrc (block), 0x92);
    std::fill (block, block + 128, 0x00);
    EXPECT_EQ (sim::SimTalunCard::blockCrc (block), 0x4B);
}

TEST_F (DriverFixture, TalunAssemblesBlocksChecksThemAndProgramsItself)
{
    FakeClock clock (0);
    driver.setTalunBehaviour ({ 10, 10, 10, 5 });
    const auto image = pattern (200);
    // The 200-byte image is padded to 256 so it fills two 128-byte blocks; bytes 48 to 51 carry
    // the length 200, and the stored image is 200 bytes, without the padding.
    auto padded = image;
    padded.resize (256, 0);

    const auto send = [this] (uint32_t command, uint32_t data) { EXPECT_EQ (mixer.SetControl (1, 158, 0, command << 24 | data), 0); };
    // Bytes 48 to 51 take the length little-endian: 200, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        mixer.SetControl (1, 13, (uint16_t) (48 + i), (200u >> (8 * i)) & 0xFF);
    send (0x07, 0);
    // Per block: 0x0C, then 0x04, then the checksum in byte 52, then 64 words of two bytes, high
    // byte first, for 128 bytes. The refusal table shows 0x04 without a prior 0x0C and byte 52
    // outside the start of a block are refused.
    for (size_t b = 0; b < 2; ++b)
    {
        send (0x0C, 0);
        send (0x04, 0);
        mixer.SetControl (1, 13, 52, sim::SimTalunCard::blockCrc (padded.data() + 128 * b));
        for (size_t k = 0; k < 64; ++k)
            send (0x0F, (uint32_t) padded[128 * b + 2 * k] << 8 | padded[128 * b + 2 * k + 1]);
    }
    // The image is stored as soon as the last word of the last block arrives, before any clock
    // advance.
    const auto images = driver.images();
    ASSERT_EQ (images.size(), 1u);
    EXPECT_EQ (images[0].card, "talun");
    EXPECT_EQ (images[0].prom, 2);
    EXPECT_EQ (images[0].bytes, image);

    // Right after the image byte 56 reads 2; after 10 + 10*5 = 60 ms it reads 4 with byte 58 at
    // 50; a further second brings it to 6 with byte 57 at 0.
    EXPECT_EQ (control (1, 13, 56), 2u);
    clock.advance (10 + 10 * 5);
    EXPECT_EQ (control (1, 13, 56), 4u);
    EXPECT_EQ (control (1, 13, 58), 50u);
    clock.advance (1000);
    EXPECT_EQ (control (1, 13, 56), 6u);
    EXPECT_EQ (control (1, 13, 57), 0u);

    // A block whose checksum does not match byte 52 makes the card refuse.
    mixer.SetControl (1, 13, 48, 128);
    send (0x0C, 0);
    send (0x04, 0);
    mixer.SetControl (1, 13, 52, 0x00);
    for (int k = 0; k < 63; ++k)
        send (0x0F, 0);
    // The 64th word completes the block, the mismatch makes this set return 1, and byte 57 is left
    // nonzero.
    EXPECT_EQ (mixer.SetControl (1, 158, 0, 0x0F000000), 1);
    EXPECT_NE (control (1, 13, 57), 0u);
    expectMalformed ({ "block crc mismatch, image complete" });
}

TEST_F (DriverFixture, TalunSerialStore)
{
    FakeClock clock (0);
    const struct
    {
        sim::SimTalunBehaviour behaviour;
        uint32_t state;
        uint32_t error;
        uint32_t serialRead;
    } table[] = {
        { { 10, 10, 10, 5, true }, 6, 0, 0x02 },
        { { 10, 10, 10, 5 }, 6, 0, 0x2A },
        { { 10, 10, 10, 5, false, 3 }, 6, 3, 0x2A },
        { { 10, 10, 10, 5, false, 0, true }, 0, 0, 0x2A },
    };
    for (const auto& row : table)
    {
        // Each row writes 0x2A to byte 12 and reads it back, sends 0x0C and then 0x0A (a 0x0A
        // without the 0x0C is refused as "serial store without begin"), waits 100 ms and reads
        // bytes 56 and 57; 0x0E closes the row before the next.
        driver.setTalunBehaviour (row.behaviour);
        mixer.SetControl (1, 13, 12, 0x2A);
        EXPECT_EQ (control (1, 13, 12), row.serialRead);
        mixer.SetControl (1, 158, 0, 0x0C000000);
        mixer.SetControl (1, 158, 0, 0x0A000000);
        clock.advance (100);
        EXPECT_EQ (control (1, 13, 56), row.state);
        EXPECT_EQ (control (1, 13, 57), row.error);
        mixer.SetControl (1, 158, 0, 0x0E000000);
    }
}

TEST (DriverScenarioText, VersionsDatesAndErrors)
{
    const struct
    {
        const char* text;
        uint32_t value;
    } versions[] = {
        { "2.0.24b", 0x02001802 },
        { "2.0.24", 0x02001800 },
        { "3.0.1", 0x03000100 },
        { "0x01096300", 0x01096300 },
    };
    // "2.0.24" reads 0x02001800 and "2.0.24b" reads 0x02001802, so the letter changes only the low
    // byte; a 0x-prefixed text is taken as the number itself.
    for (const auto& v : versions)
    {
        uint32_t out = 0;
        ASSERT_TRUE (sim::parseDriverVersion (v.text, out)) << v.text;
        EXPECT_EQ (out, v.value) << v.text;
    }
    uint32_t date = 0;
    ASSERT_TRUE (sim::parsePackedDate ("2025-09-04", date));
    EXPECT_EQ (date, 0x9924u);

    TempFolder folder;
    // The driver is never started here; applyDriverLine is used on it regardless.
    sim::SimulatedDriver driver (folder.path);
    for (const char* bad : { "adapter 9 id=1", "adapter 0 firmware=six", "fault control=3", "cards 2" })
    {
        std::string error;
        const auto lines = sim::parseScenario (bad);
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_FALSE (sim::applyDriverLine (driver, lines[0], error)) << bad;
        EXPECT_NE (error.find ("line 1"), std::string::npos) << error;
    }
}

// Unit lines refuse keys they do not know and malformed late reads; a late read delays only the
// answer it names, on the port it names, and holds nothing else back.
TEST (UnitScenarioText, LateReadsAndUnknownKeys)
{
    TempFolder folder;
    sim::SimulatedDriver driver (folder.path);
    const struct
    {
        const char* line;
        const char* error;
    } bad[] = {
        { "unit 0 profile=orelle16 late-reed=8@1:5", "no key late-reed" },
        { "unit 0 profile=orelle16 late-read=8@0:5", "late-read=8@0:5 is not REG@N:MS" },
        { "unit 0 profile=orelle16 module-late-read=8:5", "module-late-read=8:5 is not REG@N:MS" },
        { "unit 0 profile=orelle16 late-read=8192@1:5", "late-read=8192@1:5 is not REG@N:MS" },
        { "network-unit 2 profile=orelle16 modul=dante", "no key modul" },
        { "network-unit 2 late-read=8@1:5x", "late-read=8@1:5x is not REG@N:MS" },
    };
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.line);
        const auto lines = sim::parseScenario (c.line);
        ASSERT_EQ (lines.size(), 1u);
        std::string error;
        std::shared_ptr<sim::SimUnit> unit;
        std::vector<sim::SimNetworkUnitConfig> units;
        int adapter = -1;
        const bool applied = lines[0].keyword == "unit" ? sim::applyUnitLine (driver, lines[0], unit, adapter, error)
                                                        : sim::applyNetworkLine (units, lines[0], error);
        EXPECT_FALSE (applied);
        EXPECT_NE (error.find ("line 1"), std::string::npos) << error;
        EXPECT_NE (error.find (c.error), std::string::npos) << error;
    }

    FakeClock clock;
    // late-read=8@2:300 holds the second main-port read of register 8 for 300 ms;
    // module-late-read=8@1:100 holds the first module-port read for 100 ms.
    const auto lines = sim::parseScenario ("unit 0 profile=orelle16 module=21 late-read=8@2:300 module-late-read=8@1:100");
    std::string error;
    std::shared_ptr<sim::SimUnit> unit;
    int adapter = -1;
    ASSERT_TRUE (sim::applyUnitLine (driver, lines[0], unit, adapter, error)) << error;
    // Read i finds i in register 9, so each answer tells which read it answers.
    const std::vector<uint8_t> read8to9 = { 0xF0, 0x00, 0x01, 0x54, 0x68, 0x20, 0x02, 0xF7 };
    const uint8_t identity[3] = { 0x00, 0x01, 0x54 };
    // The answer expected for read i: register 8's current value and i, encoded with the same
    // three identity bytes.
    auto answerTo = [&] (uint8_t i) { return sim::encodeReply (8, { unit->registerValue (8), i }, false, identity); };
    auto answered = [&]
    {
        std::vector<std::vector<uint8_t>> messages;
        uint8_t out[4096];
        // Drains transmit until it returns 0 and splits the bytes into one message for each 0xF7.
        for (size_t n; (n = unit->transmit (out, sizeof (out))) > 0;)
            for (size_t start = 0, i = 0; i < n; ++i)
                if (out[i] == 0xF7)
                {
                    messages.emplace_back (out + start, out + i + 1);
                    start = i + 1;
                }
        return messages;
    };
    for (uint8_t i = 1; i <= 3; ++i)
    {
        // Poking register 9 before each read makes read i answer with i, so answers can be told
        // apart.
        unit->poke (9, i);
        unit->receive (read8to9.data(), read8to9.size());
    }
    unit->receive (read8to9.data(), read8to9.size(), sim::Port::Module);
    EXPECT_EQ (answered(), (std::vector<std::vector<uint8_t>>{ answerTo (1), answerTo (3) }))
        << "the second is late and holds back neither the third nor other output";
    // At 150 ms the module's read, due at 100, is out; the main port's second read, due at 300, is
    // not.
    clock.advance (150);
    EXPECT_EQ (answered().size(), 1u) << "the module's first read, 100 ms late";
    // At 350 ms the late second read's answer finally arrives, and nothing else.
    clock.advance (200);
    EXPECT_EQ (answered(), std::vector<std::vector<uint8_t>>{ answerTo (2) });
}

namespace
{
void put (std::vector<uint8_t>& record, size_t at, uint32_t value, size_t size)
{
    // Writes the value's low size bytes little-endian: put (r, 6, 244, 2) stores 0xF4, 0x00.
    for (size_t i = 0; i < size; ++i)
        record[at + i] = (uint8_t) (value >> (8 * i));
}

std::vector<uint8_t> controlRecord (uint16_t adapter, uint16_t control, uint16_t channel, uint32_t value = 0, uint16_t const30 = 0x30,
                                    uint32_t valueSize = 4)
{
    // 20 bytes: adapter at 0, the two constants at 2 and 4, control at 6, channel at 8, value size
    // at 12, value at 16, with bytes 10 and 11 left zero. const30 and valueSize are parameters so
    // a case can break one field alone.
    std::vector<uint8_t> r (20, 0);
    put (r, 0, adapter, 2);
    put (r, 2, const30, 2);
    put (r, 4, 0x33, 2);
    put (r, 6, control, 2);
    put (r, 8, channel, 2);
    put (r, 12, valueSize, 4);
    put (r, 16, value, 4);
    return r;
}

std::vector<uint8_t> adapterRecord (uint32_t adapter, size_t size)
{
    // The adapter as a 4-byte word, then zeros up to the given size.
    std::vector<uint8_t> r (size, 0);
    put (r, 0, adapter, 4);
    return r;
}

std::vector<uint8_t> midiRecord (uint32_t adapter, uint32_t count)
{
    // 2056 bytes: adapter word, count word, then a 2048-byte data field left zero.
    auto r = adapterRecord (adapter, 2056);
    put (r, 4, count, 4);
    return r;
}

std::vector<uint8_t> with (std::vector<uint8_t> r, size_t at, uint8_t value)
{
    // Takes the record by value and returns a copy with one byte changed, so the source record
    // stays as built.
    r[at] = value;
    return r;
}
} // namespace

// Raw requests through the stand-in's socket: every one outside the driver's formats is refused and
// noted as malformed, and the stream stays in step for the next request.
TEST_F (DriverFixture, RefusesEveryRequestOutsideTheFormats)
{
    const uint32_t get = IOCTL_MIXER_GET_CONTROL, set = IOCTL_MIXER_SET_CONTROL;
    // Builds a set of control 158 on adapter 1, the Talun's command register, with the whole word
    // as given.
    const auto command = [] (uint32_t value) { return controlRecord (1, 158, 0, value); };
    struct Case
    {
        const char* name;
        uint32_t code;
        std::vector<uint8_t> record;
        uint32_t outLength;
        const char* note;
    };
    // Each case breaks one thing and names the note the driver must record for it; outLength is
    // passed as the output length as is.
    const Case cases[] = {
        { "unknown request code", 0x1D4C44, controlRecord (0, 244, 0), 20, "unknown request" },
        { "control record too short", get, std::vector<uint8_t> (16, 0), 20, "record of 16 bytes" },
        { "constant 0x0031", get, controlRecord (0, 244, 0, 0, 0x31), 20, "bad constants" },
        { "get with output length 0", get, controlRecord (0, 244, 0), 0, "output of 0 bytes" },
        { "set with output length 20", set, controlRecord (1, 13, 48, 1), 20, "output of 20 bytes" },
        { "get without value size 4", get, controlRecord (0, 244, 0, 0, 0x30, 0), 20, "a get request needs value size 4 and no value" },
        { "adapter 9", get, controlRecord (9, 244, 0), 20, "no such adapter" },
        { "control 999 set", set, controlRecord (0, 999, 0, 5), 0, "control the card does not have" },
        { "byte bank of a DX16e", get, controlRecord (0, 13, 5), 20, "control the card does not have" },
        { "command register of a DX16e", set, controlRecord (0, 158, 0, 0x0C000000), 0, "control the card does not have" },
        { "card control on channel 1", get, controlRecord (0, 244, 1), 20, "channel 1" },
        { "MISCTL other than PGM_ABORT", set, controlRecord (0, 239, 0, 15), 0, "MISCTL takes only PGM_ABORT" },
        { "card control of an empty slot", get, controlRecord (2, 242, 0), 20, "no card in that slot" },
        { "adapter info with reserved bytes", IOCTL_MIXER_GET_ADAPTER_INFO, with (adapterRecord (0, 16), 9, 1), 16,
          "adapter record not zero beyond the adapter" },
        { "Talun data word outside a block", set, command (0x0F001234), 0, "data word outside a block" },
        { "Talun command 5", set, command (0x05000000), 0, "unknown command 5" },
        { "Talun command above 15", set, command (0x1C000000), 0, "bits outside the command and its data" },
        { "Talun PROM command with data", set, command (0x06000001), 0, "data with a command that takes none" },
        { "Talun block without begin", set, command (0x04000000), 0, "block without begin" },
        { "Talun serial store without begin", set, command (0x0A000000), 0, "serial store without begin" },
        { "Talun checksum outside a block", set, controlRecord (1, 13, 52, 0x4B), 0, "checksum outside the start of a block" },
        { "Talun status byte written", set, controlRecord (1, 13, 56, 6), 0, "byte 56 is not written by the program" },
        { "MIDI on a DX16e", IOCTL_MIXER_MIDI_OPEN, adapterRecord (0, 4), 0, "the card has no MIDI port" },
        { "MIDI write without open", IOCTL_MIXER_MIDI_WRITE, midiRecord (3, 1), 0, "not open on this handle" },
        { "MIDI close without open", IOCTL_MIXER_MIDI_CLOSE, adapterRecord (3, 4), 0, "not open on this handle" },
        { "MIDI write count above 2048", IOCTL_MIXER_MIDI_WRITE, midiRecord (3, 2049), 0, "count beyond the data field" },
        { "MIDI write data beyond its count", IOCTL_MIXER_MIDI_WRITE, with (midiRecord (3, 1), 10, 0x7F), 0, "data beyond the count" },
        { "MIDI read of capacity 100", IOCTL_MIXER_MIDI_READ, midiRecord (3, 100), 2056, "a read takes capacity 2048 and zero data" },
        { "program start without an image", IOCTL_MIXER_PROGRAM_START, adapterRecord (0, 40), 40, "no image" },
        { "program start, reserved byte 25", IOCTL_MIXER_PROGRAM_START, with (adapterRecord (0, 40), 25, 1), 40,
          "reserved bytes not zero" },
        { "program end without a run", IOCTL_MIXER_PROGRAM_END, adapterRecord (0, 40), 40, "no run" },
    };

    // Opens the device by name beside the mixer's own connection, to send records the mixer itself
    // would never build.
    HANDLE h = CreateFileW (L"\\\\.\\TDMixer0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (h, INVALID_HANDLE_VALUE);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = c.record;
        // At least one byte, so data() points somewhere even when the case asks for no output.
        std::vector<uint8_t> out (std::max<size_t> (c.outLength, 1));
        EXPECT_FALSE (DeviceIoControl (h, c.code, record.data(), (DWORD) record.size(), out.data(), c.outLength, nullptr, nullptr));
        const auto malformed = driver.malformedRequests();
        // Each refusal must leave exactly one note.
        ASSERT_EQ (malformed.size(), 1u);
        EXPECT_EQ (malformed[0].note, c.note);
        driver.clearMalformed();

        // A plain version read right after each refusal must succeed; if a refused request left
        // the stream out of step, this read would fail.
        auto version = controlRecord (0, 246, 0);
        EXPECT_TRUE (DeviceIoControl (h, get, version.data(), 20, version.data(), 20, nullptr, nullptr)) << "out of step";
    }

    // The end request must carry the start record back as the driver left it.
    const auto image = pattern (256);
    ASSERT_EQ (mixer.SendProgramRequest (true, 0, 1, image.data(), 256), 0);
    // Value-initialised with only adapter, PROM choice and size filled in, so it differs from the
    // record the driver filled at the start.
    ProgramRequest changed{};
    changed.dwAdapter = 0;
    changed.bPromChoice = 1;
    changed.dwImageSize = 256;
    EXPECT_FALSE (DeviceIoControl (h, IOCTL_MIXER_PROGRAM_END, &changed, 40, &changed, 40, nullptr, nullptr));
    expectMalformed ({ "the end record is not the start record as the driver left it" });
    // The mixer's own end, carrying the record as the driver left it, still ends the run before
    // the handle is closed.
    EXPECT_EQ (mixer.SendProgramRequest (false, 0, 0, nullptr, 0), 0);
    CloseHandle (h);
}
