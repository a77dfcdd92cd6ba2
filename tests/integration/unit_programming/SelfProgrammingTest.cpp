/*
 * Covers units that program themselves. The thread sends the PROM choice and the image, then hands
 * over with PROGRAMSTATUS_PROGRAMMING and STATE_STATUS_POLLING. The test completes the job through
 * finishSelfProgramming, which polls the unit object until the simulated unit reports state 6.
 * Tests then check which PROM slots of the target hold the padded file. No erase step is logged on
 * this path, and download failures must leave PROM2 empty.
 */
#include "integration/unit_programming/ProgrammingRig.h"

namespace
{
using sim::ProgramTarget;

// Maps a PROM choice to the log line the routine writes for it: 0 is PROM1, 1 is PROM2, 2 is both;
// only 0 to 2 are valid indexes.
const char* promLine (uint8_t choice)
{
    static const char* lines[] = { "OLProgramEEPROM: Programming PROM1.", "OLProgramEEPROM: Programming PROM2.",
                                   "OLProgramEEPROM: Programming BOTH PROM1 and PROM2." };
    return lines[choice];
}

// Units that program themselves get the image and the PROM choice, hand over with status 3 and
// state 4, and then hold the file in exactly the PROMs chosen.
TEST (SelfProgramming, ProgramEveryModelIntoEachPromChoice)
{
    // kind picks the routine, and rows with kinds 1, 2 and 3 all reach it. target says whose
    // stored image, the unit's own or the VM-DIG module's, the PROM slots belong to.
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        uint8_t deviceId;
        ProgramTarget target;
        uint8_t kind;
    } cases[] = {
        { "Vanto", sim::vanto (4, 7), 49, ProgramTarget::Unit, 3 },
        { "Quenda", sim::quenda(), 96, ProgramTarget::Unit, 3 },
        { "Orelle in Quenda mode", sim::orelleInQuendaMode(), 96, ProgramTarget::Unit, 1 },
        { "VM-DIG module of a Quenda", sim::quenda (0x14, true), 2, ProgramTarget::VmDig, 3 },
        // The row's kind picks this routine before its DeviceID is looked at.
        { "USB row with the Talun's DeviceID", sim::vanto (3, 5), 97, ProgramTarget::Unit, 2 },
    };
    // 1000 bytes make 8 packets of 128.
    const Bytes file = imageOf (1000, 7);
    for (const auto& c : cases)
        for (uint8_t choice : { uint8_t (0), uint8_t (1), uint8_t (2) })
        {
            SCOPED_TRACE (std::string (c.name) + " PROM choice " + std::to_string (choice));
            ProgrammingRig rig (c.profile);

            EXPECT_EQ (rig.run (c.deviceId, file, choice, 2, c.kind), PROGRAMSTATUS_PROGRAMMING);
            EXPECT_EQ (rig.unit.GetState(), CSysExRegisters::STATE_STATUS_POLLING);
            EXPECT_TRUE (inOrder (rig.logLines(), { promLine (choice), "Downloading Firmware...", "Number Of Packets: 8" }));
            // Self-programming units skip the erase steps of the other path, so no log line may
            // mention Erase.
            EXPECT_FALSE (rig.log.text().contains ("Erase"));

            EXPECT_EQ (rig.finishSelfProgramming(), 0);
            EXPECT_EQ (rig.simUnit.refusals(), Lines{});
            // Slot 1 is PROM1 and slot 2 is PROM2: choice 0 writes only slot 1, choice 1 only slot
            // 2, and choice 2 both.
            EXPECT_EQ (rig.hasImage (c.target, 1), choice != 1);
            EXPECT_EQ (rig.hasImage (c.target, 2), choice != 0);
            for (int prom : { 1, 2 })
            {
                if (rig.hasImage (c.target, prom))
                {
                    EXPECT_EQ (rig.image (c.target, prom), programmedAs (file)) << "PROM" << prom;
                }
            }
            // The target that was not programmed must have nothing in slot 2.
            EXPECT_FALSE (rig.hasImage (c.target == ProgramTarget::Unit ? ProgramTarget::VmDig : ProgramTarget::Unit, 2));
        }
}

TEST (SelfProgramming, ImageSizes)
{
    // 129 bytes need 2 packets, and with the default PROM choice 1 the image lands in slot 2,
    // padded to 256 bytes.
    ProgrammingRig small (sim::quenda());
    const Bytes file = imageOf (129);
    EXPECT_EQ (small.run (96, file), PROGRAMSTATUS_PROGRAMMING);
    EXPECT_TRUE (inOrder (small.logLines(), { "Number Of Packets: 2" }));
    EXPECT_EQ (small.finishSelfProgramming(), 0);
    EXPECT_EQ (small.image (ProgramTarget::Unit, 2), programmedAs (file));
    EXPECT_EQ (small.simUnit.refusals(), Lines{});

    // An empty file still hands over, but no block message may reach the unit.
    ProgrammingRig empty (sim::vanto (4, 7));
    EXPECT_EQ (empty.run (49, {}), PROGRAMSTATUS_PROGRAMMING);
    EXPECT_TRUE (inOrder (empty.logLines(), { "Number Of Packets: 0" }));
    for (const auto& m : empty.simUnit.receivedMessages())
        EXPECT_NE (m.describe(), "block");
    EXPECT_EQ (empty.simUnit.refusals(), Lines{});
}

// Each row fails a Vanto run with PROM choice 1, and slot 2 must stay empty. Progress follows the
// failing block out of 8, rounded down: block 6 gives 600 / 8 = 75, and a drop after block 0 gives
// 12.
TEST (SelfProgramming, Failures)
{
    const struct
    {
        const char* name;
        sim::ProgrammingFaults faults;
        bool silent;
        int startState;
        Lines log;
        uint8_t finalState;
        int progress;
    } cases[] = {
        { "no reply after the PROM choice",
          {},
          true,
          1,
          { "OLProgramEEPROM: Programming PROM2.", "CSysExRegisters::WaitForResponse TIMEOUT",
            "WaitForResponse: PROGRAMSTATUS_ERROR_FAILURE" },
          1,
          0 },
        { "block not acknowledged",
          []
          {
              sim::ProgrammingFaults f;
              f.noAckOnBlock = 6;
              return f;
          }(),
          false,
          2,
          { "OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet 6 Status DEVICE_TIMEOUT 32" },
          5,
          75 },
        { "transfer error on a block",
          []
          {
              sim::ProgrammingFaults f;
              f.errorOnBlock = 2;
              f.blockErrorBits = 0x04;
              return f;
          }(),
          false,
          2,
          { "OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet 2 Status REG_PGMSTAT_TXERR 4" },
          5,
          25 },
        { "connection drops",
          []
          {
              sim::ProgrammingFaults f;
              f.dropAfterBlock = 0;
              return f;
          }(),
          false,
          2,
          { "WritePacket: PROGRAMSTATUS_ERROR_FAILURE" },
          5,
          12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (sim::vanto (4, 7));
        rig.setFaults (c.faults);
        sim::UnitFaults unitFaults;
        // A silent unit never answers the PROM choice; with startState 1 the unit object is
        // expected to stay in state 1.
        unitFaults.silent = c.silent;
        rig.simUnit.setFaults (unitFaults);

        EXPECT_EQ (rig.run (49, imageOf (1000), 1, c.startState), PROGRAMSTATUS_ERROR_FAILURE);
        EXPECT_TRUE (inOrder (rig.logLines(), c.log));
        EXPECT_EQ (rig.unit.GetState(), c.finalState);
        EXPECT_EQ (rig.progress(), c.progress);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        EXPECT_FALSE (rig.hasImage (ProgramTarget::Unit, 2));
    }
}

// A second run on one unit object (a Quenda, then its VM-DIG module) must not show the first run's
// "done" in registers 56-58 before the unit has reported on the second.
TEST (SelfProgramming, SecondRunStartsFromFreshStatusRegisters)
{
    // A Quenda with a VM-DIG module: the first run programs the unit (device ID 96) and the second
    // its module (device ID 2), both through the same CMidiDevice.
    ProgrammingRig rig (sim::quenda (0x14, true));
    const Bytes unitImage = imageOf (700, 3), moduleImage = imageOf (900, 4);

    ASSERT_EQ (rig.run (96, unitImage), PROGRAMSTATUS_PROGRAMMING);
    ASSERT_EQ (rig.finishSelfProgramming(), 0);
    // After the first run, register 56 holds 6, the state finishSelfProgramming waits for.
    ASSERT_EQ (rig.unit.m_aRegisters[56], 6);

    ASSERT_EQ (rig.run (2, moduleImage), PROGRAMSTATUS_PROGRAMMING);
    // Right after the second hand-over, before any polling, registers 56 to 58 must read 0 so that
    // a poll cannot return the first run's state 6.
    EXPECT_EQ (rig.unit.m_aRegisters[56], 0);
    EXPECT_EQ (rig.unit.m_aRegisters[57], 0);
    EXPECT_EQ (rig.unit.m_aRegisters[58], 0);
    EXPECT_FALSE (rig.hasImage (ProgramTarget::VmDig, 2)) << "the module is not programmed yet";

    EXPECT_EQ (rig.finishSelfProgramming(), 0);
    EXPECT_EQ (rig.image (ProgramTarget::VmDig, 2), programmedAs (moduleImage));
    EXPECT_EQ (rig.image (ProgramTarget::Unit, 2), programmedAs (unitImage));
    EXPECT_EQ (rig.simUnit.refusals(), Lines{});
}

} // namespace
