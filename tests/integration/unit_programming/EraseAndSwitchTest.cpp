// The erase and the final bank switch go by the target's own word, never by the mirror's register
// 9, which any reply that spans it rewrites: a late answer to an earlier poll or attach read, or
// the unit's own report while its module is programmed. The erase wait ends only once the target
// answers that it is done, and the switch goes to the bank the run selected and wrote, and counts
// only when the target then answers that it runs from it.

#include "integration/unit_programming/ProgrammingRig.h"

#include <functional>

#include "support/WatchedTransport.h"

namespace
{
using sim::ProgramTarget;

constexpr uint32_t kEraseMs = 3000;
constexpr uint32_t kStrayAfterMs = 1000; // well inside the erase

// The unit's registers first..last as it would answer them, register 9 saying nothing is under way.
Bytes idleRegisters (sim::SimUnit& unit, uint16_t first, uint16_t last)
{
    Bytes values;
    for (uint16_t r = first; r <= last; ++r)
        values.push_back (unit.registerValue (r));
    values[9 - first] = kBank1;
    return values;
}

TEST (EraseWait, OnlyTheTargetsOwnAnswerEndsIt)
{
    const struct
    {
        const char* name;
        std::function<void (sim::SimUnit&)> stray;
    } cases[] = {
        { "a late answer to a poll of 1-24", [] (sim::SimUnit& u) { u.sendValues (1, idleRegisters (u, 1, 24), kStrayAfterMs); } },
        { "a late answer to the attach read of 1-31", [] (sim::SimUnit& u) { u.sendValues (1, idleRegisters (u, 1, 31), kStrayAfterMs); } },
        { "the unit's own register 9 report", [] (sim::SimUnit& u) { u.sendValues (9, { kBank1 }, kStrayAfterMs); } },
    };
    const Bytes file = imageOf (1000);
    for (const auto& c : cases)
        for (const uint8_t deviceId : { kVcDante, kOrelle16 })
        {
            SCOPED_TRACE (std::string (c.name) + (deviceId == kVcDante ? ", module erasing" : ", unit erasing"));
            ProgrammingRig rig (orelle16WithDante (true, false));
            sim::ProgrammingFaults faults;
            faults.eraseMs = kEraseMs;
            rig.setFaults (faults);
            c.stray (rig.simUnit);
            const uint32_t start = rig.clock.peek();

            EXPECT_EQ (rig.run (deviceId, file), PROGRAMSTATUS_COMPLETE);
            EXPECT_EQ (rig.simUnit.refusals(), Lines{}) << "a block went into a bank still erasing";
            EXPECT_GT (rig.clock.peek() - start, kEraseMs);
            const ProgramTarget target = deviceId == kVcDante ? ProgramTarget::Module : ProgramTarget::Unit;
            const int written = deviceId == kVcDante ? 1 : 0;
            EXPECT_EQ (rig.image (target, written), programmedAs (file));
            EXPECT_TRUE (inOrder (rig.logLines(), { "Start Erase", "Erase Complete.", "Verify Complete.", "Programming Complete!" }));
        }
}

bool isCommand (const sim::WireMessage& m, std::initializer_list<int> commands)
{
    if (m.kind != sim::WireMessage::Kind::Special)
        return false;
    for (int c : commands)
        if (m.command == c)
            return true;
    return false;
}

TEST (BankSwitch, GoesToTheBankWrittenAndCountsOnlyWhenTheTargetSaysSo)
{
    const struct
    {
        const char* name;
        uint8_t deviceId;
        // Given the unit, says whether a message goes on; may make the unit send something first.
        std::function<bool (sim::SimUnit&, const sim::WireMessage&)> onMessage;
        bool completes;
    } cases[] = {
        { "the module's verify meets a late answer that carries the unit's register 9", kVcDante,
          [] (sim::SimUnit& u, const sim::WireMessage& m)
          {
              if (isCommand (m, { 5 }))
                  u.sendValues (1, idleRegisters (u, 1, 31));
              return true;
          },
          true },
        { "the unit's verify meets a report of the bank it ran from", kOrelle16,
          [] (sim::SimUnit& u, const sim::WireMessage& m)
          {
              if (isCommand (m, { 5 }))
                  u.sendValues (9, { 0x00 });
              return true;
          },
          true },
        { "the module's switch never reaches it", kVcDante,
          [] (sim::SimUnit&, const sim::WireMessage& m) {
              return ! isCommand (m, { 8, 9 });
          },
          false },
        { "the unit's switch never reaches it", kOrelle16,
          [] (sim::SimUnit&, const sim::WireMessage& m) {
              return ! isCommand (m, { 8, 9 });
          },
          false },
    };
    const Bytes file = imageOf (1000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<WatchedTransport> watched; // outlives the rig's unit, which closes its connection
        ProgrammingRig rig (orelle16WithDante (true, false));
        watched =
            std::make_unique<WatchedTransport> (rig.transport, [&] (const sim::WireMessage& m) { return c.onMessage (rig.simUnit, m); });
        ASSERT_TRUE (rig.unit.Attach (watched.get(), 0));
        const bool module = c.deviceId == kVcDante;
        const int running = (rig.simUnit.statusOf (module) & kBank1) ? 1 : 0;

        const int32_t status = rig.run (c.deviceId, file);
        EXPECT_EQ (rig.simUnit.refusals(), Lines{}) << "a switch to a bank that was not written";
        const int runsNow = (rig.simUnit.statusOf (module) & kBank1) ? 1 : 0;
        if (c.completes)
        {
            EXPECT_EQ (status, PROGRAMSTATUS_COMPLETE);
            EXPECT_EQ (runsNow, 1 - running);
            EXPECT_TRUE (inOrder (rig.logLines(), { "Verify Complete.", "Programming Complete!" }));
        }
        else
        {
            EXPECT_EQ (status, PROGRAMSTATUS_ERROR_FAILURE);
            EXPECT_EQ (runsNow, running);
            EXPECT_TRUE (inOrder (rig.logLines(), { "Verify Complete.", "OLProgramEEPROM: ActivateAlternateBank Failed!" }));
            for (const auto& line : rig.logLines())
                EXPECT_NE (line, "Programming Complete!");
        }
    }
}
} // namespace
