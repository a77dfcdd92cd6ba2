/*
 * Checks which registers CMidiDevice reads in each state, and when, against simulated units
 * reached through a fake transport and a fake clock. Each test builds a Rig, which attaches the
 * device and clears the simulated unit's log. The test then sets a state and drives PollService.
 * It compares the unit's log of received messages, one "read first-last" line per request, with
 * the schedule it expects. Tests that need to control time pass a clock step of 0 and move the
 * clock with advance.
 */
#include <gtest/gtest.h>

#include <map>

#include "device/unit/CMidiDevice.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

namespace
{
using Log = std::vector<std::string>;

// An attached unit on the fake clock; its received log starts empty after Attach.
struct Rig
{
    explicit Rig (const sim::UnitProfile& profile, uint32_t clockStep = 1) : clock (clockStep), simUnit (profile)
    {
        transport.addConnection (&simUnit);
        EXPECT_TRUE (unit.Attach (&transport, 0));
        simUnit.clearLog();
    }

    // Polls until the unit has received n messages (or gives up); each reply paces the next read.
    Log pollUntil (size_t n)
    {
        // The 10000-call bound ends the loop if the unit stops answering. The returned log is then
        // shorter than n, so the comparison fails instead of hanging.
        for (int i = 0; i < 10000 && simUnit.receivedLog().size() < n; ++i)
            unit.PollService();
        return simUnit.receivedLog();
    }

    FakeClock clock;
    sim::SimUnit simUnit;
    FakeUnitTransport transport;
    CMidiDevice unit;
};

TEST (PollSchedule, OrelleWithUsbModuleRotatesEightPhases)
{
    for (bool extended : { false, true })
    {
        SCOPED_TRACE (extended);
        Rig rig (sim::orelle16 (extended ? 17 : 16, sim::module::Usb));
        rig.unit.SetState (CSysExRegisters::STATE_POLLING);
        const std::string phase2 = extended ? "read 256-383" : "read 64-255";
        // Odd phases always read 64-255; only phase 2 depends on the profile. Checking two full
        // cycles shows that phase 7 wraps back to phase 0.
        const Log cycle = { "read 1-24", "read 64-255", phase2, "read 64-255", "read 1-24", "read 64-255", "read 1-24", "read 64-255" };
        Log twice = cycle;
        twice.insert (twice.end(), cycle.begin(), cycle.end());
        EXPECT_EQ (rig.pollUntil (16), twice);
    }
}

TEST (PollSchedule, OrelleRotatesFortyPhases)
{
    for (bool extended : { false, true })
    {
        SCOPED_TRACE (extended);
        // On a 17 profile, x and y read the blocks 256-319 and 320-383. On a 16 profile they
        // repeat 128-191 and 192-255, so the even table never names a block the unit lacks.
        const std::string x = extended ? "read 256-319" : "read 128-191";
        const std::string y = extended ? "read 320-383" : "read 192-255";
        const std::map<int, std::string> even = {
            { 0, "read 1-24" },
            { 2, "read 128-191" },
            { 4, "read 192-255" },
            { 6, x },
            { 8, "read 1-24" },
            { 10, y },
            { 12, "read 128-191" },
            { 14, "read 192-255" },
            { 16, "read 1-24" },
            { 18, x },
            { 20, y },
            { 22, "read 128-191" },
            { 24, "read 1-24" },
            { 26, "read 192-255" },
            { 28, x },
            { 30, y },
            { 32, "read 1-24" },
            { 34, "read 128-191" },
            { 36, "read 192-255" },
            { 38, x },
        };
        Log expected;
        // Odd phases read 64-127, and even phases come from the table. The 41st read is phase 0
        // again, which leaves the poll phase at 1.
        for (int phase = 0; phase < 40; ++phase)
            expected.push_back (phase % 2 ? "read 64-127" : even.at (phase));
        expected.push_back ("read 1-24");

        Rig rig (sim::orelle8 (extended ? 17 : 16, sim::module::Madi));
        rig.unit.SetState (CSysExRegisters::STATE_POLLING);
        EXPECT_EQ (rig.pollUntil (41), expected);
        EXPECT_EQ (rig.unit.GetPollPhase(), 1);
    }
}

TEST (PollSchedule, RegisterThirtyTwoIsReadAgainAtTheWrapWhileItHoldsFF)
{
    Rig rig (sim::orelle16 (16, sim::module::Madi));
    // The mirror holds 0xFF in register 32 while the unit holds 0x42. The extra read of 32 at the
    // wrap, at index 40 between phase 39 and phase 0, stores the unit's value.
    rig.simUnit.poke (32, 0x42);
    rig.unit.m_aRegisters[32] = 0xFF;
    rig.unit.SetState (CSysExRegisters::STATE_POLLING);
    const Log log = rig.pollUntil (43);
    EXPECT_EQ (log[39], "read 64-127");
    EXPECT_EQ (log[40], "read 32-32");
    EXPECT_EQ (log[41], "read 1-24");
    EXPECT_EQ (rig.unit.m_aRegisters[32], 0x42);
    // Once it holds another value the wrap reads nothing extra.
    EXPECT_EQ (rig.pollUntil (82)[81], "read 1-24");
}

TEST (PollSchedule, ByStateAndFamily)
{
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        uint8_t state;
        uint32_t quietMs; // no read up to this long after the last request
        std::string read; // the read after that, "" for none
    } cases[] = {
        { "idle Orelle", sim::orelle16 (16, sim::module::Usb), 0, 100000, "" },
        { "idle Vanto", sim::vanto (3, 5), 0, 100000, "" },
        { "idle Vanto with USB module", sim::vanto (3, 5, 0, sim::module::Usb), 0, 3000, "read 1-31" },
        { "idle Quenda with USB module", sim::quenda (sim::module::Usb), 0, 3000, "read 1-31" },
        { "polling Quenda", sim::quenda(), 1, 100000, "" },
        { "programming", sim::vanto (4, 7), 2, 100000, "" },
        { "verify read", sim::orelle16(), 3, 100000, "" },
        { "status polling", sim::quenda(), 4, 100, "read 56-58" },
        { "status polling Vanto", sim::vanto (4, 7), 4, 100, "read 56-58" },
        { "aborted Vanto", sim::vanto (4, 7), 5, 50, "read 0-125" },
        { "aborted Orelle", sim::orelle16(), 5, 50, "read 1-24" },
        { "aborted Quenda", sim::quenda(), 5, 50, "read 1-24" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A step of 0 keeps the clock still, so only the advance calls below measure the quiet
        // period.
        Rig rig (c.profile, 0);
        // A request now starts the measured period; its reply is taken in before the clock moves.
        rig.unit.ReadRegistersNoWait (1, 1);
        rig.unit.SetState (c.state);
        rig.unit.PollService();
        rig.simUnit.clearLog();

        // Advancing exactly quietMs must not bring a read; one more millisecond must bring it.
        // This pins the bound to the millisecond.
        rig.clock.advance (c.quietMs);
        rig.unit.PollService();
        EXPECT_EQ (rig.simUnit.receivedLog(), Log{});
        if (c.read.empty())
            continue;
        rig.clock.advance (1);
        EXPECT_TRUE (rig.unit.PollService());
        EXPECT_EQ (rig.simUnit.receivedLog(), Log{ c.read });

        // Once writes fail, the next due read cannot be sent, and PollService reports false.
        rig.transport.at (0).failWrite = true;
        rig.clock.advance (100000);
        EXPECT_FALSE (rig.unit.PollService());
    }
}

// In state 1 each reply brings the next read at once, with no time passing at all.
TEST (PollSchedule, PollingUnitIsAskedAgainOnEveryReply)
{
    Rig rig (sim::vanto (4, 7), 0);
    rig.unit.SetState (CSysExRegisters::STATE_POLLING);
    // No request has gone out yet and the clock does not move, so nothing is sent.
    rig.unit.PollService();
    EXPECT_EQ (rig.simUnit.receivedLog(), Log{});

    // The log holds this single request and then five reads of 0-125, one per PollService, each
    // paced by the previous reply.
    rig.unit.ReadRegistersNoWait (1, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (rig.unit.PollService());
    EXPECT_EQ (rig.simUnit.receivedLog(), (Log{ "read 1-1", "read 0-125", "read 0-125", "read 0-125", "read 0-125", "read 0-125" }));
}

// A silent unit in state 1 is asked again every 100 ms.
TEST (PollSchedule, SilentPollingUnitIsAskedEvery100ms)
{
    Rig rig (sim::vanto (4, 7), 0);
    // With the unit silent, no reply ever paces a read, so only the 100 ms timer sends them.
    sim::UnitFaults silent;
    silent.silent = true;
    rig.simUnit.setFaults (silent);
    rig.unit.SetState (CSysExRegisters::STATE_POLLING);
    for (int i = 0; i < 25; ++i)
    {
        rig.clock.advance (20);
        rig.unit.PollService();
    }
    // 500 ms: a read at 120, 240, 360 and 480 ms.
    EXPECT_EQ (rig.simUnit.receivedLog(), Log (4, "read 0-125"));
}
} // namespace
