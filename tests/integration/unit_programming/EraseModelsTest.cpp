/*
 * Drives the erase-based programming path end to end. Each test builds a ProgrammingRig around a
 * simulated unit profile and may load a ProgrammingFaults set into the simulated unit's
 * programming engine. It then runs one update from the programming thread and checks the final
 * status, the ordered log lines, the progress, the unit object's state and what each bank of the
 * simulated unit holds. The helpers below only shape profiles and unit faults: bit 7 of the bank
 * flags (0x80) marks bank 1, and statusOf(...) >> 7 reads that bit back. Every test also requires
 * the simulated unit to have refused nothing, and the last test builds its parts by hand instead
 * of through the rig.
 */
#include "integration/unit_programming/ProgrammingRig.h"

#include <functional>

namespace
{
using sim::ProgramTarget;

// Sets bit 7, the bank bit, so the unit reports running from bank 1; false clears the flags to
// 0x00.
sim::UnitProfile onBank (sim::UnitProfile p, bool bank1)
{
    p.bankFlags = bank1 ? 0x80 : 0x00;
    return p;
}

// A unit that answers nothing, so the very first read of the running bank already times out.
sim::UnitFaults silentUnit()
{
    sim::UnitFaults f;
    f.silent = true;
    return f;
}

// Lets the simulated unit answer n reads before it goes quiet; with n = 1 the read of the running
// bank succeeds and the reply after the bank selection times out.
sim::UnitFaults answeringReads (int n)
{
    sim::UnitFaults f;
    f.answeredReads = n;
    return f;
}

// Puts a module with the given code into the host's slot, with the same fixed arguments 3, 1, 2
// that orelle16WithDante uses, and sets the module's bank bit independently of the host's.
sim::UnitProfile withModule (sim::UnitProfile host, uint8_t code, bool moduleOnBank1 = false)
{
    sim::UnitProfile p = sim::withModule (host, code, 3, 1, 2);
    p.moduleBankFlags = moduleOnBank1 ? 0x80 : 0x00;
    return p;
}

// Every erase model, through the real unit object, ends complete with the target's read-back equal
// to the file in the bank the target itself did not run from (a module's bank is its own, not its
// host's), and the target then runs from that bank while the other keeps its own.
TEST (EraseModels, ProgramEveryModel)
{
    // Each row names the bank expected to receive the image, which is the one its target does not
    // run from: bank = 1 − running bank, with a module's running bank taken from its own
    // moduleBankFlags. altPortCalls lists the expected switches to the alternate port and stays
    // empty when the run never switches.
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        uint8_t deviceId;
        ProgramTarget target;
        int bank;
        uint8_t finalState;
        std::vector<bool> altPortCalls;
    } cases[] = {
        { "Orelle 16 running bank 1", onBank (sim::orelle16(), true), 38, ProgramTarget::Unit, 0, 1, {} },
        { "Orelle 8 running bank 0", onBank (sim::orelle8(), false), 39, ProgramTarget::Unit, 1, 1, {} },
        { "VC-MADI on bank 0 in an Orelle on bank 1",
          withModule (onBank (sim::orelle16(), true), sim::module::Madi, false),
          19,
          ProgramTarget::Module,
          1,
          1,
          {} },
        { "VC-MADI reporting 23, on bank 1 in an Orelle on bank 0",
          withModule (onBank (sim::orelle8(), false), sim::module::MadiAlt, true),
          19,
          ProgramTarget::Module,
          0,
          1,
          {} },
        { "VC-DANTE on its own port, on bank 1 in an Orelle on bank 0",
          withModule (sim::orelle16(), sim::module::Dante, true),
          21,
          ProgramTarget::Module,
          0,
          1,
          { true, false } },
        { "VC-HD in a Vanto", withModule (sim::vanto (4, 7), sim::module::Hd), 24, ProgramTarget::Module, 0, 3, {} },
    };
    // 1000 bytes need 8 blocks of 128 (1000 / 128 rounded up), hence the logged "Number Of
    // Packets: 8"; the last block holds 104 file bytes and 24 bytes of padding.
    const Bytes file = imageOf (1000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (c.profile);

        EXPECT_EQ (rig.run (c.deviceId, file), PROGRAMSTATUS_COMPLETE);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        // programmedAs pads the file with zeros to a multiple of 128, here 1024 bytes, because the
        // unit stores whole blocks.
        EXPECT_EQ (rig.image (c.target, c.bank), programmedAs (file));
        // The bank the target runs from must stay unwritten.
        EXPECT_FALSE (rig.hasImage (c.target, 1 - c.bank));
        EXPECT_EQ (rig.unit.GetState(), c.finalState);
        EXPECT_EQ (rig.transport.at (0).altPortCalls, c.altPortCalls);
        EXPECT_LT (rig.progress(), 100);
        // Other lines may fall between these; only their relative order is checked.
        EXPECT_TRUE (
            inOrder (rig.logLines(), { "OLProgramEEPROM: SelectAlternateBank.", "Start Erase", "Erase Complete.", "Downloading Firmware...",
                                       "Number Of Packets: 8", "Verify Complete.", "Programming Complete!" }));
        const bool moduleRun = c.target == ProgramTarget::Module;
        // Only runs that end in STATE_POLLING are expected to report the new bank; other final
        // states skip this check.
        if (c.finalState == CSysExRegisters::STATE_POLLING)
        {
            EXPECT_EQ (rig.simUnit.statusOf (moduleRun) >> 7, c.bank) << "runs from the new bank";
        }
        // The target that was not programmed keeps the bank from the profile: for a module run the
        // host's bankFlags, for a unit run the module's moduleBankFlags, each reduced to bit 7.
        EXPECT_EQ (rig.simUnit.statusOf (! moduleRun) >> 7, moduleRun ? c.profile.bankFlags >> 7 : c.profile.moduleBankFlags >> 7)
            << "the other target keeps its bank";
        // Only the VC-DANTE row expects port switches; for it, every message of the run, the bank
        // selection included, must have gone through the module's port.
        if (! c.altPortCalls.empty())
        {
            for (const auto& m : rig.simUnit.receivedMessages())
                ASSERT_TRUE (m.modulePort) << "every message of the run reaches the module: " << m.describe();
        }
    }
}

// Boundary sizes: an empty file sends no block, and 129 bytes need a second block holding one file
// byte and 127 bytes of padding. The default Orelle 16 profile is expected to be programmed into
// bank 1.
TEST (EraseModels, ImageSizes)
{
    const struct
    {
        const char* name;
        size_t size;
        const char* packets;
    } cases[] = {
        { "empty image", 0, "Number Of Packets: 0" },
        { "one byte into the second block", 129, "Number Of Packets: 2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (sim::orelle16());
        // (129 + 127) / 128 = 2 packets, and the expected image is 256 bytes.
        const Bytes file = imageOf (c.size);
        EXPECT_EQ (rig.run (38, file), PROGRAMSTATUS_COMPLETE);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        EXPECT_EQ (rig.image (ProgramTarget::Unit, 1), programmedAs (file));
        EXPECT_TRUE (inOrder (rig.logLines(), { c.packets, "Verify Complete.", "Programming Complete!" }));
    }
}

// One row of the failure table. setUp may change the rig directly, for example transport or unit
// faults, and fills the ProgrammingFaults that the loop hands to the engine afterwards. startState
// is passed to run, and status, log, finalState and progress are the expected outcome.
struct FailureCase
{
    const char* name;
    sim::UnitProfile profile;
    uint8_t deviceId;
    std::function<void (ProgrammingRig&, sim::ProgrammingFaults&)> setUp;
    int startState;
    int32_t status;
    Lines log;
    uint8_t finalState;
    int progress;
};

// Each failure ends the run at once with its status, log lines, progress and unit state.
TEST (EraseModels, Failures)
{
    using F = sim::ProgrammingFaults;
    // The unit runs from bank 0, so after every failing run register 9's bank bit must still be 0.
    const sim::UnitProfile orelle = onBank (sim::orelle16(), false);
    // Expected progress tracks the failing block out of 8, rounded down: block 3 gives 300 / 8 =
    // 37, and block 5 gives 62. The verify rows count again from 0, while the erase timeout row
    // expects 100.
    const FailureCase cases[] = {
        { "bank selection not sent",
          orelle,
          38,
          [] (auto& r, F&) { r.transport.at (0).failWrite = true; },
          2,
          8,
          { "OLProgramEEPROM: SelectAlternateBank.", "OLProgramEEPROM: SelectAlternateBank Failed!" },
          2,
          0 },
        { "no answer to the read of the running bank, also in the programming state",
          orelle,
          38,
          [] (auto& r, F&) { r.simUnit.setFaults (silentUnit()); },
          2,
          8,
          { "OLProgramEEPROM: SelectAlternateBank.", "CSysExRegisters::WaitForResponse TIMEOUT",
            "OLProgramEEPROM: SelectAlternateBank Failed!" },
          2,
          0 },
        { "no reply after the bank selection",
          orelle,
          38,
          [] (auto& r, F&) { r.simUnit.setFaults (answeringReads (1)); },
          1,
          8,
          { "OLProgramEEPROM: SelectAlternateBank.", "CSysExRegisters::WaitForResponse TIMEOUT",
            "WaitForResponse: PROGRAMSTATUS_ERROR_FAILURE" },
          1,
          0 },
        { "erase never ends",
          orelle,
          38,
          [] (auto&, F& f) { f.eraseNeverEnds = true; },
          2,
          8,
          { "Start Erase", "OLWaitForCompletion: DEVICE_TIMEOUT", "Wait for Erase EEPROM Failed!" },
          2,
          100 },
        { "erase error",
          orelle,
          38,
          [] (auto&, F& f) { f.eraseErrorBits = 0x02; },
          2,
          8,
          { "Start Erase", "Wait for Erase EEPROM Failed!" },
          2,
          0 },
        { "connection drops: block not sent",
          orelle,
          38,
          [] (auto&, F& f) { f.dropAfterBlock = 2; },
          2,
          8,
          { "Number Of Packets: 8", "WritePacket: PROGRAMSTATUS_ERROR_FAILURE" },
          5,
          37 },
        { "block not acknowledged",
          orelle,
          38,
          [] (auto&, F& f) { f.noAckOnBlock = 3; },
          2,
          8,
          { "OLWaitForCompletion: DEVICE_TIMEOUT", "OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet 3 Status DEVICE_TIMEOUT 32" },
          5,
          37 },
        { "programming error on a block",
          orelle,
          38,
          [] (auto&, F& f) { f.errorOnBlock = 4; },
          2,
          8,
          { "OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet 4 Status REG_PGMSTAT_PGMERR 2" },
          5,
          50 },
        { "transfer error on the first block",
          orelle,
          38,
          [] (auto&, F& f)
          {
              // With blockErrorBits 0x04 the failure is logged as REG_PGMSTAT_TXERR 4; the block-4
              // row, which leaves the bits unset, logs REG_PGMSTAT_PGMERR 2.
              f.errorOnBlock = 0;
              f.blockErrorBits = 0x04;
          },
          2,
          8,
          { "OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet 0 Status REG_PGMSTAT_TXERR 4" },
          5,
          0 },
        { "connection drops: verify request not sent",
          orelle,
          38,
          [] (auto&, F& f) { f.dropAfterBlock = 7; },
          2,
          8,
          { "Download took: ", "RequestVerifyPacket Failed!" },
          3,
          0 },
        { "returned block incomplete",
          orelle,
          38,
          [] (auto&, F& f) { f.partialReadBack = 2; },
          2,
          7,
          { "OLWaitForCompletion: DEVICE_TIMEOUT", "Wait for Verify Packet Failed!" },
          3,
          25 },
        { "busy together with the returned block",
          orelle,
          38,
          [] (auto&, F& f)
          {
              // The unit's register report arrives during the read-back of block 1 with flags
              // 0x01, and the verify wait is expected to fail at progress 12, that is 100 / 8.
              f.reportDuringReadBack = 1;
              f.reportedFlags = 0x01;
          },
          2,
          7,
          { "Wait for Verify Packet Failed!" },
          3,
          12 },
        { "first returned block differs",
          orelle,
          38,
          [] (auto&, F& f) { f.wrongReadBack = 0; },
          2,
          8,
          { "OLVerifyPacket Failed! Packet 0 of 8." },
          3,
          0 },
        { "returned block differs",
          orelle,
          38,
          [] (auto&, F& f) { f.wrongReadBack = 5; },
          2,
          8,
          { "OLVerifyPacket Failed! Packet 5 of 8." },
          3,
          62 },
    };
    const Bytes file = imageOf (1000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (c.profile);
        sim::ProgrammingFaults faults;
        // setUp must run first so that the ProgrammingFaults it fills are the ones handed to the
        // engine.
        c.setUp (rig, faults);
        rig.setFaults (faults);

        // PROM choice 1 is passed only to reach the startState parameter.
        EXPECT_EQ (rig.run (c.deviceId, file, 1, c.startState), c.status);
        Lines lines = rig.logLines();
        // The download time varies; only its start is compared.
        for (auto& l : lines)
            if (l.rfind ("Download took: ", 0) == 0)
                l = "Download took: ";
        EXPECT_TRUE (inOrder (lines, c.log));
        EXPECT_EQ (rig.unit.GetState(), c.finalState);
        EXPECT_EQ (rig.progress(), c.progress);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        // The profile starts on bank 0, so any failure must leave bit 7 (0x80) of register 9
        // clear.
        EXPECT_EQ (rig.simUnit.registerValue (9) & 0x80, 0) << "the unit still runs from its old bank";
        // When an aborted run leaves the unit connected, command 11 must be the last thing it
        // received; rows whose connection dropped cannot receive it and skip the check.
        if (c.finalState == CSysExRegisters::STATE_ABORTED && rig.simUnit.isConnected())
        {
            EXPECT_EQ (rig.simUnit.receivedLog().back(), "command 11");
        }
    }
}

// A returned block is compared whole: one wrong byte anywhere in it, the first, one in the middle
// or the last (in the last block, a byte of the padding after the file), fails the run at that block.
TEST (EraseModels, EveryByteOfAReturnedBlockIsCompared)
{
    // In a 1000-byte file, block 7 holds file bytes 896 to 999 at offsets 0 to 103, so offset 127
    // is padding.
    const struct
    {
        const char* name;
        int block;
        size_t byte;
        const char* line;
    } cases[] = {
        { "first byte", 3, 0, "OLVerifyPacket Failed! Packet 3 of 8." },
        { "middle byte", 3, 64, "OLVerifyPacket Failed! Packet 3 of 8." },
        { "last byte", 3, 127, "OLVerifyPacket Failed! Packet 3 of 8." },
        { "last byte of the last block", 7, 127, "OLVerifyPacket Failed! Packet 7 of 8." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (sim::orelle16());
        sim::ProgrammingFaults faults;
        faults.wrongReadBack = c.block;
        faults.wrongReadBackByte = c.byte;
        rig.setFaults (faults);

        // 1000 bytes give 8 blocks, hence "of 8" in every expected line.
        EXPECT_EQ (rig.run (38, imageOf (1000)), PROGRAMSTATUS_ERROR_FAILURE);
        EXPECT_TRUE (inOrder (rig.logLines(), { c.line }));
        EXPECT_FALSE (rig.log.text().contains ("Verify Complete."));
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        EXPECT_EQ (rig.simUnit.registerValue (9) & 0x80, 0) << "the unit still runs from its old bank";
    }
}

// The connection goes back to the unit's own port when a VC-DANTE module run ends, also when it fails.
TEST (EraseModels, DanteModuleRunGivesThePortBack)
{
    // The module stays on bank 0, and noAckOnBlock 1 makes the download fail at the second block,
    // after the switch to the module's port.
    ProgrammingRig rig (withModule (sim::orelle16(), sim::module::Dante));
    sim::ProgrammingFaults faults;
    faults.noAckOnBlock = 1;
    rig.setFaults (faults);

    EXPECT_EQ (rig.run (21, imageOf (1000)), PROGRAMSTATUS_ERROR_FAILURE);
    // Exactly one switch to the alternate port and one back, even though the run failed.
    EXPECT_EQ (rig.transport.at (0).altPortCalls, (std::vector<bool>{ true, false }));
    EXPECT_FALSE (rig.transport.at (0).altPort);
    EXPECT_EQ (rig.simUnit.refusals(), Lines{});
}

// A verify must compare the block the unit returned: the unit's own register 9 report in the middle
// of the wait is not that block, even when the expected block is all zeros.
TEST (EraseModels, RegisterReportDuringVerifyIsNotTheBlock)
{
    const struct
    {
        const char* name;
        bool wrongBlock;
        int32_t status;
        Lines log;
    } cases[] = {
        { "wrong block returned after the report", true, PROGRAMSTATUS_ERROR_FAILURE, { "OLVerifyPacket Failed! Packet 0 of 1." } },
        { "right block returned after the report", false, PROGRAMSTATUS_COMPLETE, { "Verify Complete.", "Programming Complete!" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (sim::orelle8());
        sim::ProgrammingFaults faults;
        // The register report is injected during the read-back of block 0, the only block of a
        // 128-byte image.
        faults.reportDuringReadBack = 0;
        // -1 marks no block as wrong, which is what the passing row needs.
        faults.wrongReadBack = c.wrongBlock ? 0 : -1;
        rig.setFaults (faults);

        // 128 zero bytes fill exactly one block with no padding, which gives "Packet 0 of 1".
        EXPECT_EQ (rig.run (39, Bytes (128, 0)), c.status);
        EXPECT_TRUE (inOrder (rig.logLines(), c.log));
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
    }
}

// Rows whose firmware this routine does not program leave the unit untouched.
TEST (EraseModels, RefusedDeviceIdsLeaveTheUnitAlone)
{
    // Each refused ID must fail before anything is sent. The profile carries a VC-DANTE module so
    // that a port switch would show in altPortCalls, and the unit must stay in its start state.
    for (uint8_t deviceId : { uint8_t (23), uint8_t (25), uint8_t (50) })
    {
        SCOPED_TRACE ((int) deviceId);
        ProgrammingRig rig (withModule (sim::orelle16(), sim::module::Dante));
        const size_t writesBefore = rig.transport.at (0).writes.size();
        EXPECT_EQ (rig.run (deviceId, imageOf (300)), PROGRAMSTATUS_ERROR_FAILURE);
        EXPECT_EQ (rig.transport.at (0).writes.size(), writesBefore);
        EXPECT_EQ (rig.transport.at (0).altPortCalls, std::vector<bool>{});
        EXPECT_EQ (rig.unit.GetState(), CSysExRegisters::STATE_PROGRAMMING);
        EXPECT_FALSE (rig.log.text().contains ("OLProgramEEPROM"));
    }
}
} // namespace

// Closing the application during an erase that does not end: the run notices the stop request at
// its next poll and ends as a failure well within the thread's first wait, on the real clock.
TEST (EraseModels, StopRequestEndsTheRun)
{
    // Built by hand rather than through ProgrammingRig, which would also create a FakeClock; kind
    // 3 and STATE_PROGRAMMING match what run would set.
    ScopedFileLog log;
    sim::SimUnit simUnit (sim::orelle16());
    sim::ProgrammingFaults faults;
    // The erase never finishes, so only the stop request can end the run.
    faults.eraseNeverEnds = true;
    simUnit.programming()->setFaults (faults);
    FakeUnitTransport transport;
    transport.addConnection (&simUnit);
    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&transport, 0));
    DeviceRecord row;
    row.kind = 3;
    row.unit = &unit;
    row.deviceId = 38;
    loadImage (row, imageOf (1000));
    unit.SetState (CSysExRegisters::STATE_PROGRAMMING);

    auto thread = std::make_unique<ProgrammingThread> (&row);
    // runToEnd waits right after constructing the thread, so the thread runs on its own. This loop
    // polls every millisecond until the erase has begun, so the stop lands inside the erase wait.
    while (thread->m_nStatus.load() != PROGRAMSTATUS_ERASING)
        juce::Thread::sleep (1);
    const auto start = juce::Time::getMillisecondCounter();
    thread->signalThreadShouldExit();
    // The wait is bounded at 1000 ms, but the run must end within 500 ms of the request.
    ASSERT_TRUE (thread->waitForThreadToExit (1000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);
    EXPECT_EQ (thread->m_nStatus.load(), PROGRAMSTATUS_ERROR_FAILURE);
    EXPECT_TRUE (
        inOrder (ProgrammingRig::linesOf (log), { "Start Erase", "OLWaitForCompletion: Stopped!", "Wait for Erase EEPROM Failed!" }));
}
