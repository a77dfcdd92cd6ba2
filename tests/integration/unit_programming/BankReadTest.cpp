// The bank read before an erase takes only the answer to the request it sent. An Orelle 16 and its
// VC-DANTE module run different banks; while the module's read of registers 8-9 waits, something
// else that starts at register 8 or 9 arrives. Whatever arrives, the module's run ends with its
// other bank written or fails at the bank selection: its running bank is never selected or erased.

#include "integration/unit_programming/ProgrammingRig.h"

#include <functional>

#include "sim/unit/SimWire.h"
#include "support/ForwardingTransport.h"
#include "support/WatchedTransport.h"

namespace
{
using sim::ProgramTarget;

const char* kBankFailed = "OLProgramEEPROM: SelectAlternateBank Failed!";

sim::UnitFaults::LateRead answerOfRead8 (uint32_t nth, uint32_t delayMs)
{
    return { 8, nth, delayMs };
}

// The unit's run fails at its bank read: the answer comes 600 ms late, after the read's bound.
void unitRunWithLateAnswer (ProgrammingRig& r, uint32_t moduleAnswerDelayMs)
{
    sim::UnitFaults f;
    f.lateRead = answerOfRead8 (1, 600);
    f.moduleLateRead = answerOfRead8 (1, moduleAnswerDelayMs);
    r.simUnit.setFaults (f);
    EXPECT_EQ (r.run (kOrelle16, imageOf (300)), PROGRAMSTATUS_ERROR_FAILURE);
}

TEST (BankRead, OnlyTheAnswerToItsOwnRequestChoosesTheBank)
{
    const struct
    {
        const char* name;
        bool moduleOnBank1;
        std::function<void (ProgrammingRig&)> before; // leads up to the module's run
        bool completes;
    } cases[] = {
        { "the unit's answer to its read of 8-9 comes after that run failed, while the module's read waits", false,
          [] (ProgrammingRig& r) { unitRunWithLateAnswer (r, 300); }, false },
        { "the unit's late answer to its read of 8-9 has come in before the module's run", false,
          [] (ProgrammingRig& r)
          {
              unitRunWithLateAnswer (r, 0);
              r.clock.advance (1000);
          },
          true },
        { "the unit reports its register 9 while the module's read waits", false,
          [] (ProgrammingRig& r)
          {
              sim::UnitFaults f;
              f.moduleLateRead = answerOfRead8 (1, 300);
              r.simUnit.setFaults (f);
              r.simUnit.sendValues (9, { kBank1 }, 100);
          },
          true },
        { "an answer that is counted but not stored, after an earlier stored answer for 8-9", true,
          [] (ProgrammingRig& r)
          {
              r.simUnit.sendValues (8, { 0, 0 });
              r.unit.PollService();
              ASSERT_EQ (r.unit.GetLastReplyStart(), 8);
              sim::UnitFaults f;
              f.malform = sim::UnitFaults::Malform::ExtraByte;
              f.malformedReplies = 1;
              r.simUnit.setFaults (f);
          },
          false },
    };
    const Bytes file = imageOf (1000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingRig rig (orelle16WithDante (true, c.moduleOnBank1));
        c.before (rig);

        const int running = c.moduleOnBank1 ? 1 : 0;
        const int32_t status = rig.run (kVcDante, file);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{});
        EXPECT_FALSE (rig.hasImage (ProgramTarget::Module, running)) << "the running bank was erased";
        if (c.completes)
        {
            EXPECT_EQ (status, PROGRAMSTATUS_COMPLETE);
            EXPECT_EQ (rig.image (ProgramTarget::Module, 1 - running), programmedAs (file));
        }
        else
        {
            EXPECT_EQ (status, PROGRAMSTATUS_ERROR_FAILURE);
            EXPECT_FALSE (rig.hasImage (ProgramTarget::Module, 1 - running));
            Lines lines = rig.logLines();
            while (! lines.empty() && lines.back().empty())
                lines.pop_back();
            ASSERT_FALSE (lines.empty());
            EXPECT_EQ (lines.back(), kBankFailed) << "the run ends at the bank selection";
        }
    }
}
} // namespace

namespace
{
// Puts the unit's own register 9 report right behind its answer to a read of 8-9, in the same read
// of the transport, so that the report reaches the mirror after the answer.
class ReportBehindTheAnswer final : public ForwardingTransport
{
public:
    ReportBehindTheAnswer (FakeUnitTransport& to, sim::SimUnit& unit, uint8_t reported) :
        ForwardingTransport (to), fake (to), simUnit (unit), report (reported)
    {
    }

    bool Write (uint16_t connection, const uint8_t* data, int length) override
    {
        const bool written = inner.Write (connection, data, length);
        const sim::WireMessage m = sim::decodeWire (std::vector<uint8_t> (data, data + length));
        if (m.kind == sim::WireMessage::Kind::Read && m.reg == 8)
        {
            uint8_t answer[64];
            const size_t n = simUnit.transmit (answer, sizeof (answer));
            fake.inject (connection, Bytes (answer, answer + n));
            fake.inject (connection, sim::encodeReply (9, { report }, false, kIdentity));
        }
        return written;
    }

private:
    static constexpr uint8_t kIdentity[3] = { 0x00, 0x01, 0x54 };
    FakeUnitTransport& fake;
    sim::SimUnit& simUnit;
    uint8_t report;
};

TEST (BankRead, TheBankComesFromTheAnswerNotFromAReportBehindIt)
{
    for (const bool onBank1 : { false, true })
    {
        SCOPED_TRACE (onBank1 ? "on bank 1" : "on bank 0");
        FakeClock clock;
        sim::UnitProfile profile = sim::orelle16();
        profile.bankFlags = onBank1 ? kBank1 : 0;
        sim::SimUnit simUnit (profile);
        FakeUnitTransport fake;
        ReportBehindTheAnswer transport (fake, simUnit, onBank1 ? 0 : kBank1);
        CMidiDevice unit;
        fake.addConnection (&simUnit);
        ASSERT_TRUE (unit.Attach (&transport, 0));
        unit.SetState (CSysExRegisters::STATE_PROGRAMMING);
        simUnit.clearLog();

        EXPECT_TRUE (unit.SelectAlternateBank());
        EXPECT_EQ (simUnit.receivedLog(), (Lines{ "read 8-9", onBank1 ? "command 6" : "command 7" }));
        EXPECT_EQ (simUnit.refusals(), Lines{});
    }
}
} // namespace

namespace
{
constexpr uint32_t kFarLate = 600000; // a late answer that only a test's own step lets land

// An Orelle 16 with its VC-DANTE module, reached at its own address through the unit object and
// transport of the last scan. A rescan replaces both, as F5 does; the simulated unit, and the
// answers it still has to send, stay.
struct RescanRig
{
    RescanRig (const sim::UnitProfile& profile, std::string unitAddress) : simUnit (profile), address (std::move (unitAddress))
    {
        rescan (false);
    }

    void rescan (bool landLateAnswers)
    {
        unit.reset();
        transport.reset();
        fake = std::make_unique<FakeUnitTransport>();
        fake->addConnection (&simUnit, address);
        // Landing: the answers still on their way come when the first read of register 8 goes out,
        // ahead of that read's own answer, as a late datagram would while the read waits.
        transport = std::make_unique<WatchedTransport> (*fake,
                                                        [this, land = landLateAnswers] (const sim::WireMessage& m) mutable
                                                        {
                                                            if (land && m.kind == sim::WireMessage::Kind::Read && m.reg == 8)
                                                            {
                                                                land = false;
                                                                simUnit.releaseLateOutput();
                                                            }
                                                            return true;
                                                        });
        unit = std::make_unique<CMidiDevice>();
        EXPECT_TRUE (unit->Attach (transport.get(), 0));
    }

    // One update of the unit or its module, from the state the update start leaves.
    int32_t run (uint8_t deviceId, const Bytes& file)
    {
        DeviceRecord row;
        return runToEnd (row, *unit, deviceId, file)->m_nStatus.load();
    }

    int runningBank (ProgramTarget target)
    {
        return (simUnit.statusOf (target == ProgramTarget::Module) & kBank1) ? 1 : 0;
    }

    ScopedFileLog log;
    FakeClock clock;
    sim::SimUnit simUnit;
    std::string address;
    std::unique_ptr<FakeUnitTransport> fake;
    std::unique_ptr<WatchedTransport> transport;
    std::unique_ptr<CMidiDevice> unit;
};

// The unit's bank read is answered far too late; a rescan then throws away the unit object and its
// transport, and the answer lands while a bank read of the new objects waits. Whatever the rescan
// forgot, that answer never chooses a bank: every run ends with its target's other bank written,
// or fails at the bank selection, and nothing is ever refused.
TEST (BankRead, ALateAnswerOutlivesTheRescan)
{
    const struct
    {
        const char* name;
        bool unitOnBank1;
        std::function<void (RescanRig&, const Bytes&)> leadUp; // after the unit's failed run
        uint8_t lastRun;                                       // on the objects that land the answer
        bool lastCompletes;
    } cases[] = {
        { "on its module's bank read", true, [] (RescanRig&, const Bytes&) {}, kVcDante, false },
        { "on its own bank read, after another run switched its bank", false,
          [] (RescanRig& r, const Bytes& file)
          {
              r.run (kOrelle16, file);
              r.rescan (false);
          },
          kOrelle16, false },
        { "after it came in on the new objects, before the module's run", true,
          [] (RescanRig& r, const Bytes&)
          {
              r.clock.advance (kFarLate + 1000);
              r.unit->PollService();
          },
          kVcDante, true },
    };
    const Bytes file = imageOf (700);
    int unitNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RescanRig rig (orelle16WithDante (c.unitOnBank1, false),
                       "network 127.0.0." + std::to_string (++unitNumber)); // each row a unit of its own
        sim::UnitFaults f;
        f.lateRead = answerOfRead8 (1, kFarLate);
        rig.simUnit.setFaults (f);
        EXPECT_EQ (rig.run (kOrelle16, file), PROGRAMSTATUS_ERROR_FAILURE);
        rig.rescan (false);
        c.leadUp (rig, file);
        rig.rescan (true);
        const ProgramTarget target = c.lastRun == kVcDante ? ProgramTarget::Module : ProgramTarget::Unit;
        const int running = rig.runningBank (target);
        const bool hadOtherBank = rig.simUnit.programming()->hasImage (target, 1 - running);
        const int32_t status = rig.run (c.lastRun, file);

        EXPECT_EQ (rig.simUnit.refusals(), Lines{}) << "a running bank was selected, erased or switched from";
        EXPECT_EQ (rig.runningBank (target), c.lastCompletes ? 1 - running : running);
        if (c.lastCompletes)
        {
            EXPECT_EQ (status, PROGRAMSTATUS_COMPLETE);
            EXPECT_EQ (rig.simUnit.programming()->image (target, 1 - running), programmedAs (file));
        }
        else
        {
            EXPECT_EQ (status, PROGRAMSTATUS_ERROR_FAILURE);
            EXPECT_EQ (rig.simUnit.programming()->hasImage (target, 1 - running), hadOtherBank);
            const Lines lines = ProgrammingRig::linesOf (rig.log);
            EXPECT_TRUE (inOrder (
                lines, { "CSysExRegisters::ReadRegistersFresh: registers 8-9 asked for earlier are still unanswered", kBankFailed }));
        }
    }
}
} // namespace
