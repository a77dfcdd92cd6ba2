// The bank read before an erase takes only the answer to the request it sent. An Orelle 16 and its
// VC-DANTE module run different banks; while the module's read of registers 8-9 waits, something
// else that starts at register 8 or 9 arrives. Whatever arrives, the module's run ends with its
// other bank written or fails at the bank selection: its running bank is never selected or erased.

#include "integration/unit_programming/ProgrammingRig.h"

#include <functional>

#include "sim/unit/SimWire.h"
#include "support/ForwardingTransport.h"

namespace
{
using sim::ProgramTarget;

constexpr uint8_t kOrelle16 = 38;
constexpr uint8_t kVcDante = 21;
constexpr uint8_t kBank1 = 0x80; // register 9's bank bit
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
        sim::UnitProfile profile = sim::withModule (sim::orelle16(), sim::module::Dante, 3, 1, 2);
        profile.bankFlags = kBank1;
        profile.moduleBankFlags = c.moduleOnBank1 ? kBank1 : 0;
        ProgrammingRig rig (profile);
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
