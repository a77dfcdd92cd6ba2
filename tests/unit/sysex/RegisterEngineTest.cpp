#include <gtest/gtest.h>

#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"
#include "support/RegisterEngineProbe.h"
#include "support/ScopedFileLog.h"

namespace
{
const char* kTimeout = "CSysExRegisters::WaitForResponse TIMEOUT";

// A register engine wired to a simulated Orelle through the fake transport, on the fake clock.
struct Rig
{
    Rig() : unit (sim::orelle16())
    {
        engine.bind (&transport, transport.addConnection (&unit));
    }

    void faults (std::function<void (sim::UnitFaults&)> change)
    {
        sim::UnitFaults f;
        change (f);
        unit.setFaults (f);
    }
    size_t sent()
    {
        return transport.at (0).writes.size();
    }

    FakeClock clock;
    ScopedFileLog log;
    sim::SimUnit unit;
    FakeUnitTransport transport;
    RegisterEngineProbe engine;
};

TEST (RegisterEngine, ReadRegistersStoresTheReply)
{
    Rig f;
    EXPECT_TRUE (f.engine.ReadRegisters (1, 31));
    EXPECT_EQ (f.sent(), 1u);
    EXPECT_EQ (f.engine.m_aRegisters[1], 0x26);
    EXPECT_EQ (f.engine.GetLastReplyStart(), 1);
    EXPECT_EQ (f.engine.GetLastReplyCount(), 31);
}

TEST (RegisterEngine, ReadRegistersEndings)
{
    const struct
    {
        const char* name;
        std::function<void (Rig&)> setUp;
        bool result;
        size_t requests;
        int timeouts;
    } cases[] = {
        { "busy", [] (Rig& f) { f.engine.setBusy (true); }, false, 0, 0 },
        { "reply starts elsewhere", [] (Rig& f) { f.faults ([] (auto& x) { x.misdirectedReplies = -1; }); }, false, 6, 0 },
        { "elsewhere twice, then right", [] (Rig& f) { f.faults ([] (auto& x) { x.misdirectedReplies = 2; }); }, true, 3, 0 },
        { "silent unit", [] (Rig& f) { f.faults ([] (auto& x) { x.silent = true; }); }, false, 1, 1 },
        { "reply after 600 ms", [] (Rig& f) { f.faults ([] (auto& x) { x.replyDelayMs = 600; }); }, false, 1, 1 },
        { "reply after 300 ms", [] (Rig& f) { f.faults ([] (auto& x) { x.replyDelayMs = 300; }); }, true, 1, 0 },
        { "send fails", [] (Rig& f) { f.transport.at (0).failWrite = true; }, false, 0, 0 },
        { "connection closed", [] (Rig& f) { f.transport.Close (0); }, false, 0, 0 },
        { "malformed reply still ends the wait",
          [] (Rig& f)
          {
              f.faults (
                  [] (auto& x)
                  {
                      x.malform = sim::UnitFaults::Malform::ExtraByte;
                      x.malformedReplies = 1;
                  });
          },
          true, 2, 0 },
        { "split reply", [] (Rig& f) { f.faults ([] (auto& x) { x.splitReplies = true; }); }, true, 1, 0 },
        { "garbage around replies", [] (Rig& f) { f.faults (
                                                      [] (auto& x) {
                                                          x.garbage = { 0x01, 0xF7, 0x7F };
                                                      }); }, true, 1, 0 },
        { "foreign identity", [] (Rig& f) { f.faults ([] (auto& x) { x.foreignIdentity = true; }); }, false, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig f;
        c.setUp (f);
        EXPECT_EQ (f.engine.ReadRegisters (1, 31), c.result);
        EXPECT_EQ (f.sent(), c.requests);
        EXPECT_EQ (f.log.count (kTimeout), c.timeouts);
    }
}

TEST (RegisterEngine, NoWaitingWhileProgramming)
{
    for (uint8_t state : { CSysExRegisters::STATE_PROGRAMMING, CSysExRegisters::STATE_VERIFY_READ })
    {
        Rig f;
        f.engine.SetState (state);
        // Nothing polled: the reply stays unread and the six attempts follow each other.
        EXPECT_FALSE (f.engine.ReadRegisters (1, 31));
        EXPECT_EQ (f.sent(), 6u);
        EXPECT_EQ (f.transport.at (0).reads, 0);
        EXPECT_TRUE (f.engine.WaitForResponse());
        // A reply stored before counts.
        f.engine.PollService();
        EXPECT_TRUE (f.engine.ReadRegisters (1, 31));
    }
}

TEST (RegisterEngine, WaitForResponseTakesAnyReplyOrTimesOut)
{
    Rig f;
    f.engine.ReadRegistersNoWait (56, 58);
    EXPECT_TRUE (f.engine.WaitForResponse());
    EXPECT_EQ (f.engine.GetLastReplyStart(), 56);

    const uint32_t start = f.clock.peek();
    EXPECT_FALSE (f.engine.WaitForResponse());
    EXPECT_GT (f.clock.peek() - start, 500u);
    EXPECT_LT (f.clock.peek() - start, 600u);
    EXPECT_EQ (f.log.count (kTimeout), 1);
}

// A unit that keeps reporting but never answers: its reports are taken in and passed over, and the
// read still ends 500 ms after its request, in the programming state as in any other.
TEST (RegisterEngine, FreshReadEndsWithinItsBoundWhileTheUnitKeepsReporting)
{
    for (uint8_t state : { CSysExRegisters::STATE_IDLE, CSysExRegisters::STATE_PROGRAMMING })
    {
        SCOPED_TRACE ((int) state);
        Rig f;
        f.engine.SetState (state);
        f.faults ([] (auto& x) { x.silent = true; });
        for (uint32_t at = 0; at < 3000; at += 20)
            f.unit.sendValues (9, { 0x80 }, at);

        uint8_t values[2]{};
        const uint32_t before = f.engine.GetResponseCount();
        const uint32_t start = f.clock.peek();
        EXPECT_FALSE (f.engine.ReadRegistersFresh (8, 9, values));
        EXPECT_GT (f.clock.peek() - start, 500u);
        EXPECT_LT (f.clock.peek() - start, 600u);
        EXPECT_GT (f.engine.GetResponseCount(), before + 20) << "the unit went on reporting during the wait";
        EXPECT_EQ (f.log.count (kTimeout), 1);
        EXPECT_EQ (f.sent(), 1u);
    }
}

// A fresh read that timed out, from a frame of its own that has returned by the time its answer
// comes: a late answer must not be written through the pointer of that finished read (a build with
// AddressSanitizer and detect_stack_use_after_return reports the write).
__attribute__ ((noinline)) bool freshReadFromAFrameThatEnds (RegisterEngineProbe& engine)
{
    uint8_t values[2]{};
    return engine.ReadRegistersFresh (8, 9, values);
}

// The answer to a fresh read that timed out is still on its way: until it comes, no fresh read goes
// to that target, from this engine or one that replaced it on a new transport (a rescan), while
// other targets are not held back; once it comes, wherever it lands, the next read is sent and
// takes its own answer.
TEST (RegisterEngine, ALateFreshAnswerHoldsBackItsTargetUntilItComes)
{
    const struct
    {
        const char* name;
        bool rescanned;       // the next read comes from a new engine on a new transport
        bool answerCameFirst; // the late answer arrived before the next read was asked for
    } cases[] = {
        { "same engine, answer still on its way", false, false },
        { "same engine, answer in", false, true },
        { "new engine after a rescan, answer still on its way", true, false },
        { "new engine after a rescan, answer in", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig f;
        f.faults ([] (auto& x) { x.lateRead = { 8, 1, 2000 }; });
        f.unit.poke (9, 0x80);
        EXPECT_FALSE (freshReadFromAFrameThatEnds (f.engine));

        // Another target meanwhile: its reads are its own business.
        sim::SimUnit other (sim::orelle16());
        FakeUnitTransport otherTransport;
        RegisterEngineProbe otherEngine;
        otherEngine.bind (&otherTransport, otherTransport.addConnection (&other));
        uint8_t values[2]{};
        EXPECT_TRUE (otherEngine.ReadRegistersFresh (8, 9, values));

        FakeUnitTransport rescanTransport;
        RegisterEngineProbe rescanEngine;
        RegisterEngineProbe& next = c.rescanned ? rescanEngine : f.engine;
        if (c.rescanned)
            rescanEngine.bind (&rescanTransport, rescanTransport.addConnection (&f.unit, f.transport.GetRemoteTarget (0)));
        f.unit.poke (9, 0x00);
        if (c.answerCameFirst)
        {
            f.clock.advance (3000);
            next.PollService();
        }
        const size_t before = f.unit.receivedLog().size();
        const bool answered = next.ReadRegistersFresh (8, 9, values);
        EXPECT_EQ (answered, c.answerCameFirst);
        EXPECT_EQ (f.unit.receivedLog().size(), before + (c.answerCameFirst ? 1 : 0));
        if (answered)
            EXPECT_EQ (values[1], 0x00) << "the new read's own answer, not the late one";
        else
            EXPECT_EQ (f.log.count ("CSysExRegisters::ReadRegistersFresh: registers 8-9 asked for earlier are still unanswered"), 1);
    }
}

TEST (RegisterEngine, ReadFailureEmptiesTheInputQueue)
{
    Rig f;
    f.transport.inject (0, { 0xF0, 0x00, 0x01, 0x54, 0x70 });
    f.engine.PollService();
    ASSERT_EQ (f.engine.queued(), 5u);
    ASSERT_TRUE (f.engine.inMessage());
    f.engine.pollCalls.clear();

    f.transport.at (0).failRead = true;
    EXPECT_FALSE (f.engine.PollService());
    EXPECT_EQ (f.engine.queued(), 0u);
    EXPECT_FALSE (f.engine.inMessage());
    EXPECT_TRUE (f.engine.pollCalls.empty());
}

TEST (RegisterEngine, PollServiceOpensAClosedConnection)
{
    Rig f;
    f.transport.Close (0);
    EXPECT_TRUE (f.engine.PollService());
    EXPECT_TRUE (f.transport.IsOpen (0));

    f.transport.Close (0);
    f.transport.at (0).failStart = true;
    EXPECT_FALSE (f.engine.PollService());

    RegisterEngineProbe unbound;
    EXPECT_FALSE (unbound.PollService());
}

TEST (RegisterEngine, SilenceIsReportedOnceEvery3000ms)
{
    for (uint8_t quiet : { CSysExRegisters::STATE_IDLE, CSysExRegisters::STATE_PROGRAMMING })
    {
        FakeClock clock (0);
        FakeUnitTransport transport;
        RegisterEngineProbe engine;
        engine.bind (&transport, transport.addConnection (nullptr));
        engine.SetState (quiet);
        clock.advance (5000);
        EXPECT_TRUE (engine.PollService()) << int (quiet);
    }

    for (uint8_t watched : { CSysExRegisters::STATE_POLLING, CSysExRegisters::STATE_VERIFY_READ, CSysExRegisters::STATE_STATUS_POLLING,
                             CSysExRegisters::STATE_ABORTED })
    {
        SCOPED_TRACE (int (watched));
        FakeClock clock (0);
        FakeUnitTransport transport;
        RegisterEngineProbe engine;
        engine.bind (&transport, transport.addConnection (nullptr));
        engine.SetState (watched);
        std::vector<bool> results;
        for (int step = 0; step < 7; ++step)
        {
            clock.advance (1000);
            results.push_back (engine.PollService());
        }
        // Silent once more than 3000 ms have passed, then not again for another 3000 ms; PollStatus's
        // result in between.
        clock.advance (1);
        results.push_back (engine.PollService());
        EXPECT_EQ (results, (std::vector<bool>{ true, true, true, false, true, true, true, false }));
        EXPECT_EQ (engine.pollCalls.size(), 6u); // none while silence is reported

        // Arriving bytes keep the unit alive.
        clock.advance (2000);
        transport.inject (0, { 0x00 });
        EXPECT_TRUE (engine.PollService());
        clock.advance (2000);
        EXPECT_TRUE (engine.PollService());
        clock.advance (1001);
        EXPECT_FALSE (engine.PollService());
    }
}

TEST (RegisterEngine, WritePacketSendsTheCommandsAndChecksum)
{
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        std::vector<std::string> expected;
    } cases[] = {
        { "Orelle", sim::orelle16(), { "command 12", "command 4", "block" } },
        { "Vanto", sim::vanto (3, 5), { "command 12", "command 4", "write 52=158", "block" } },
        { "Quenda mode", sim::orelleInQuendaMode(), { "command 12", "command 4", "write 52=158", "block" } },
    };
    uint8_t block[128];
    for (int i = 0; i < 128; ++i)
        block[i] = (uint8_t) i;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        sim::SimUnit unit (c.profile);
        FakeUnitTransport transport;
        RegisterEngineProbe engine;
        engine.bind (&transport, transport.addConnection (&unit));
        ASSERT_TRUE (engine.ReadRegisters (1, 31));
        unit.clearLog();

        EXPECT_TRUE (engine.WritePacket (block));
        EXPECT_EQ (unit.receivedLog(), c.expected);
        EXPECT_EQ (unit.receivedMessages().back().data, std::vector<uint8_t> (block, block + 128));
        EXPECT_EQ (engine.GetState(), CSysExRegisters::STATE_PROGRAMMING);
        EXPECT_EQ (engine.m_aRegisters[9], 0x01);

        transport.at (0).failWrite = true;
        EXPECT_FALSE (engine.WritePacket (block));
    }
}
} // namespace
