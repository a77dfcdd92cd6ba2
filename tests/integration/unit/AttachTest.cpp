/*
 * Checks how CMidiDevice::Attach identifies a simulated unit over a FakeUnitTransport and mirrors
 * its registers. Each case fixes the exact messages the unit must receive, with the map read
 * depending on family, PCB, firmware and module, and the identity values decoded afterwards. Other
 * cases cover module decoding, units that stay silent, answer wrongly or answer late, the reset
 * and close done by the destructor, and a reply stream full of malformed and split data. A
 * FakeClock lives in each case, so time-outs do not cost real time.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/unit/CMidiDevice.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

namespace
{
using Log = std::vector<std::string>;
// These are the transport type codes handed to FakeUnitTransport, and they pick the transport a
// case runs over.
constexpr uint8_t kDriver = 1, kNetwork = 3;

// This is the Quenda map read with long addressing: 1024-register blocks, then a short read of
// registers 1 to 58.
const Log kQuendaMap = { "read 256-767 long",   "read 768-903 long",   "read 1024-1535 long", "read 2048-3071 long",
                         "read 3072-4095 long", "read 4096-5119 long", "read 5120-6143 long", "read 1-58" };
// With a USB module, reads 1 to 31 come first and the long blocks are halved. For example,
// kQuendaMap's 2048-3071 appears here as 2048-2559 and 2560-3071.
const Log kQuendaMapWithUsbModule = { "read 1-31",           "read 256-463 long",   "read 512-767 long",   "read 768-903 long",
                                      "read 1024-1535 long", "read 2048-2559 long", "read 2560-3071 long", "read 3072-3583 long",
                                      "read 3584-4095 long", "read 4096-4607 long", "read 4608-5119 long", "read 5120-5631 long",
                                      "read 5632-6143 long" };
// This is the long map read that follows "read 32-127" on Vanto units that use long addressing.
const Log kVantoLongMap = { "read 256-511 long", "read 512-575 long", "read 1024-2047 long" };

// Joins the prelude of a case (identity read, reset write) with a shared map sequence.
Log concat (std::initializer_list<Log> parts)
{
    Log out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// messages is the exact log the unit receives during Attach. serialModel is the serial number's
// top byte, and state is what GetState returns afterwards.
struct AttachCase
{
    const char* name;
    sim::UnitProfile profile;
    uint8_t transportType;
    Log messages;
    bool longAddressing;
    bool extendedMap;
    uint8_t state;
    uint16_t date;
    uint32_t serialModel;
};

TEST (Attach, EachProfile)
{
    // Long addressing depends on PCB and firmware together: PCB 3 firmware 5 stops after "read
    // 32-127", while PCB 4 firmware 5 and PCB 3 firmware 6.1 go on to the long map. Orelle units
    // read only registers 1 to 31.
    const AttachCase cases[] = {
        { "Orelle 16", sim::orelle16 (16), kNetwork, { "read 1-31" }, false, false, 0, 0x6913, 0x26 },
        { "Orelle 16 extended map", sim::orelle16 (17), kDriver, { "read 1-31" }, false, true, 0, 0x7414, 0x26 },
        { "Orelle 8", sim::orelle8 (28, sim::module::MadiAlt), kNetwork, { "read 1-31" }, false, true, 0, 0xD411, 0x27 },
        { "Orelle 8 in Quenda mode", sim::orelleInQuendaMode (sim::family::Orelle8), kNetwork,
          concat ({ { "read 1-31", "write 34=0" }, kQuendaMap }), true, false, 0, 0x992B, 0x60 },
        { "Orelle 16 in Quenda mode, driver port", sim::orelleInQuendaMode (sim::family::Orelle16), kDriver,
          concat ({ { "read 1-31", "write 34=0" }, kQuendaMap }), true, false, 1, 0x992B, 0x60 },
        { "Vanto PCB 3 firmware 5",
          sim::vanto (3, 5),
          kNetwork,
          { "read 1-31", "write 27=0", "read 32-127" },
          false,
          false,
          0,
          0xCB0E,
          0x31 },
        { "Vanto PCB 4 firmware 5", sim::vanto (4, 5), kNetwork, concat ({ { "read 1-31", "write 27=0", "read 32-127" }, kVantoLongMap }),
          true, false, 0, 0x892A, 0x31 },
        { "Vanto PCB 3 firmware 6.1", sim::vanto (3, 6, 1), kDriver,
          concat ({ { "read 1-31", "write 27=0", "read 32-127" }, kVantoLongMap }), true, false, 0, 0xC409, 0x31 },
        { "Vanto PCB 3 firmware 7", sim::vanto (3, 7), kDriver, concat ({ { "read 1-31", "write 27=0", "read 32-127" }, kVantoLongMap }),
          true, false, 0, 0x892A, 0x31 },
        { "Quenda", sim::quenda(), kDriver, concat ({ { "read 1-31", "write 34=0" }, kQuendaMap }), true, false, 1, 0x992B, 0x60 },
        { "Quenda with USB module", sim::quenda (sim::module::Usb), kNetwork,
          concat ({ { "read 1-31", "write 34=0" }, kQuendaMapWithUsbModule }), true, false, 0, 0x992B, 0x60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        sim::SimUnit simUnit (c.profile);
        FakeUnitTransport transport (c.transportType);
        // Connection 0 is left empty, so the unit sits on connection 1. This shows Attach uses the
        // connection it is given.
        transport.addConnection (nullptr);
        const uint16_t connection = transport.addConnection (&simUnit);
        CMidiDevice unit;

        ASSERT_TRUE (unit.Attach (&transport, connection));
        EXPECT_EQ (simUnit.receivedLog(), c.messages);
        EXPECT_EQ (unit.UsesLongAddressing(), c.longAddressing);
        EXPECT_EQ (unit.HasExtendedMap(), c.extendedMap);
        EXPECT_EQ (unit.GetState(), c.state);
        EXPECT_EQ (unit.GetFirmwareDate(), c.date);
        EXPECT_EQ (unit.GetSerialNumber() >> 24, c.serialModel);
        EXPECT_EQ (unit.GetFirmwareVersion() >> 8, c.profile.firmwareMajor);
        EXPECT_EQ (unit.GetFirmwareVersion() & 0xFF, c.profile.firmwareMinor);
        EXPECT_EQ (unit.GetPcbRevision(), c.profile.pcb);
        EXPECT_EQ (unit.GetSerialNumber() & 0xFFF, c.profile.serialUnit);
        // Attach starts the connection exactly once.
        EXPECT_EQ (transport.at (connection).starts, 1);

        // Everything read is mirrored, apart from the registers the program resets.
        for (const auto& m : simUnit.receivedMessages())
            if (m.kind == sim::WireMessage::Kind::Read)
                for (int r = m.reg; r <= m.reg + m.count; ++r)
                    if (r != 27 && r != 34)
                    {
                        ASSERT_EQ (unit.m_aRegisters[r], simUnit.registerValue (r)) << r;
                    }
        // Register 27 reads 0 in every case, including the Orelle and Quenda profiles that never
        // write it.
        EXPECT_EQ (unit.m_aRegisters[27], 0);
    }
}

TEST (Attach, ModulesAndSlots)
{
    const struct
    {
        uint8_t code, reported;
    } modules[] = { { 19, 19 }, { 21, 21 }, { 23, 19 }, { 24, 24 }, { 50, 50 } };
    for (const auto& m : modules)
        for (const auto& host : { sim::orelle16(), sim::vanto (4, 7) })
        {
            SCOPED_TRACE (int (m.code));
            FakeClock clock;
            sim::SimUnit simUnit (sim::withModule (host, m.code, 4, 9, 3));
            FakeUnitTransport transport;
            CMidiDevice unit;
            ASSERT_TRUE (unit.Attach (&transport, transport.addConnection (&simUnit)));
            EXPECT_EQ (unit.GetModuleCode(), m.reported);
            // Worked example for code 19: 0x13000000 | 0x100000 | 0x80000 | 0x5000 | 0x456 gives
            // 0x13185456.
            EXPECT_EQ (unit.GetModuleSerialNumber(), (uint32_t) m.reported << 24 | 0x1u << 20 | 0x2u << 18 | 0x05u << 12 | 0x456u);
            // The module firmware reads 0x0409 on the Vanto host but 0x0400 on the Orelle host, so
            // the minor part is dropped there.
            EXPECT_EQ (unit.GetModuleFirmwareVersion(), host.familyCode == sim::family::Vanto ? 0x0409 : 0x0400);
            EXPECT_EQ (unit.GetModulePcbRevision(), 3);
        }

    FakeClock clock;
    sim::SimUnit simUnit (sim::quenda (0x14, true));
    FakeUnitTransport transport;
    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&transport, transport.addConnection (&simUnit)));
    EXPECT_EQ (unit.m_aRegisters[25], 2);
    EXPECT_EQ (unit.m_aRegisters[791], 7);
}

TEST (Attach, UnitThatDoesNotAnswer)
{
    const struct
    {
        const char* name;
        sim::UnitFaults faults;
        // A reply for another register costs six requests on both transports. A silent unit or a
        // foreign identity stops after one request when the unit is behind a card.
        size_t requestsOnNetwork, requestsElsewhere; // a network unit's time-out takes another attempt
    } cases[] = {
        { "silent",
          []
          {
              sim::UnitFaults f;
              f.silent = true;
              return f;
          }(),
          6, 1 },
        { "reply for another register",
          []
          {
              sim::UnitFaults f;
              f.misdirectedReplies = -1;
              return f;
          }(),
          6, 6 },
        { "foreign identity",
          []
          {
              sim::UnitFaults f;
              f.foreignIdentity = true;
              return f;
          }(),
          6, 1 },
    };
    for (const auto& c : cases)
        for (const uint8_t type : { TRANSPORT_NETWORK, TRANSPORT_DRIVER_MIDI })
        {
            SCOPED_TRACE (std::string (c.name) + (type == TRANSPORT_NETWORK ? " on the network" : " behind a card"));
            const size_t requests = type == TRANSPORT_NETWORK ? c.requestsOnNetwork : c.requestsElsewhere;
            FakeClock clock;
            sim::SimUnit simUnit (sim::vanto (4, 7));
            simUnit.setFaults (c.faults);
            FakeUnitTransport transport (type);
            // Connection 0 is empty, so the unit is on connection 1, which is the connection whose
            // closes are checked below.
            transport.addConnection (nullptr);
            {
                CMidiDevice unit;
                EXPECT_FALSE (unit.Attach (&transport, transport.addConnection (&simUnit)));
                // A failed Attach leaves the unit with no transport and connection 0.
                EXPECT_EQ (unit.GetTransport(), nullptr);
                EXPECT_EQ (unit.GetConnection(), 0);
                EXPECT_EQ (simUnit.receivedLog().size(), requests);
            }
            // Without a transport the destructor's reset goes nowhere and nothing is closed.
            EXPECT_EQ (simUnit.receivedLog().size(), requests);
            // Connection 1 is never closed, even though Attach reached it.
            EXPECT_EQ (transport.at (1).closes, 0);
        }
}

// One late answer must not hide a network unit until another scan (only units that answer are
// listed there): a time-out takes the next attempt, and the late answer, or the next one, attaches
// it. Elsewhere a unit is listed either way, and a silent port costs one time-out per scan.
TEST (Attach, ALateAnswerTakesTheNextAttempt)
{
    const struct
    {
        const char* name;
        sim::UnitFaults faults;
    } cases[] = {
        { "the first answer 600 ms late",
          []
          {
              sim::UnitFaults f;
              f.lateRead = { 1, 1, 600 };
              return f;
          }() },
        { "every answer 600 ms late",
          []
          {
              sim::UnitFaults f;
              f.replyDelayMs = 600;
              return f;
          }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        sim::SimUnit simUnit (sim::orelle16());
        simUnit.setFaults (c.faults);
        FakeUnitTransport transport;
        CMidiDevice unit;
        EXPECT_TRUE (unit.Attach (&transport, transport.addConnection (&simUnit)));
        // Exactly two identical identity reads are expected in both cases: the late answer, or the
        // one after it, completes Attach without another scan.
        EXPECT_EQ (simUnit.receivedLog(), (Log{ "read 1-31", "read 1-31" }));
        EXPECT_TRUE (unit.IsOrelleMode());
    }
}

TEST (Attach, DestructorResetsAndCloses)
{
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        Log messages;
    } cases[] = {
        { "Orelle", sim::orelle16(), {} },
        { "Vanto", sim::vanto (3, 5), { "write 27=0" } },
        { "Quenda mode", sim::orelleInQuendaMode(), { "write 34=0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        sim::SimUnit simUnit (c.profile);
        FakeUnitTransport transport;
        const uint16_t connection = transport.addConnection (&simUnit);
        auto unit = std::make_unique<CMidiDevice>();
        ASSERT_TRUE (unit->Attach (&transport, connection));
        // Only the destructor's traffic is compared.
        simUnit.clearLog();
        unit.reset();
        EXPECT_EQ (simUnit.receivedLog(), c.messages);
        EXPECT_EQ (transport.at (connection).closes, 1);
        EXPECT_FALSE (transport.IsOpen (connection));
    }
}

TEST (Attach, SurvivesAWireFullOfFaults)
{
    FakeClock clock;
    sim::SimUnit simUnit (sim::quenda());
    sim::UnitFaults faults;
    faults.splitReplies = true;
    // Split replies, garbage bytes and three replies missing a byte are combined on one Quenda.
    faults.garbage = { 0x00, 0x7F, 0xF7, 0x12 };
    faults.malform = sim::UnitFaults::Malform::MissingByte;
    faults.malformedReplies = 3;
    simUnit.setFaults (faults);
    FakeUnitTransport transport;
    transport.addConnection (&simUnit);
    // The chunk list set on connection 0 comes on top of the unit's own faults.
    transport.setChunks (0, std::vector<int> (200, 3));
    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&transport, 0));
    // Registers 256 to 903 cover the first two Quenda map reads, 256-767 and 768-903, so every
    // value from them must arrive intact despite the faults.
    for (int r = 256; r < 904; ++r)
        ASSERT_EQ (unit.m_aRegisters[r], simUnit.registerValue (r)) << r;
    EXPECT_EQ (unit.GetFirmwareDate(), 0x992B);
}
} // namespace
