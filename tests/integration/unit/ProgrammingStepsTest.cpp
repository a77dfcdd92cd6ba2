/*
 * Checks that each programming step of CMidiDevice sends the expected messages to a simulated unit
 * and leaves the expected state. It also checks that the device's register mirror follows what it
 * writes. Each table row builds a fresh Rig, runs one step, and compares the unit's received log
 * and the device state. Further tests cover the alternate module port, failed writes, and status
 * and flags read from the unit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "device/unit/CMidiDevice.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

namespace
{
using Log = std::vector<std::string>;

struct Rig
{
    explicit Rig (const sim::UnitProfile& profile) : simUnit (profile)
    {
        transport.addConnection (&simUnit);
        EXPECT_TRUE (unit.Attach (&transport, 0));
        simUnit.clearLog();
    }

    FakeClock clock;
    sim::SimUnit simUnit;
    FakeUnitTransport transport;
    CMidiDevice unit;
};

// Bit 0x80 of the bank flags marks bank 1. Selecting the alternate bank then sends command 6 from
// bank 1 and command 7 from bank 0.
sim::UnitProfile orelleOnBank (bool bankBit)
{
    auto p = sim::orelle16();
    p.bankFlags = bankBit ? 0x80 : 0x00;
    return p;
}

TEST (ProgrammingSteps, MessagesAndStates)
{
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        std::function<void (CMidiDevice&)> step;
        Log messages;
        // -1 makes the check compare the state after the step with the state read just before it.
        int state; // -1: unchanged
    } cases[] = {
        { "start erase", sim::orelle16(), [] (auto& u) { u.StartErase(); }, { "command 12", "command 3" }, 2 },
        { "select PROM1", sim::vanto (4, 7), [] (auto& u) { u.SelectProm (0); }, { "command 6" }, -1 },
        { "select PROM2", sim::vanto (4, 7), [] (auto& u) { u.SelectProm (1); }, { "command 7" }, -1 },
        { "select both sends nothing", sim::vanto (4, 7), [] (auto& u) { u.SelectProm (2); }, {}, -1 },
        { "alternate bank of bank 1",
          orelleOnBank (true),
          [] (auto& u) { EXPECT_TRUE (u.SelectAlternateBank()); },
          { "read 8-9", "command 6" },
          -1 },
        { "alternate bank of bank 0",
          orelleOnBank (false),
          [] (auto& u) { EXPECT_TRUE (u.SelectAlternateBank()); },
          { "read 8-9", "command 7" },
          -1 },
        { "alternate bank from the unit, not from a mirror that says bank 1",
          orelleOnBank (false),
          [] (auto& u)
          {
              // The mirror claims bank 1 while the unit runs bank 0. Command 7 shows the choice
              // comes from the fresh read of 8-9.
              u.m_aRegisters[9] = 0x80;
              EXPECT_TRUE (u.SelectAlternateBank());
          },
          { "read 8-9", "command 7" },
          -1 },
        { "no banks on a Vanto", sim::vanto (4, 7), [] (auto& u) { EXPECT_TRUE (u.SelectAlternateBank()); }, {}, -1 },
        { "no banks in Quenda mode", sim::orelleInQuendaMode(), [] (auto& u) { EXPECT_TRUE (u.SelectAlternateBank()); }, {}, -1 },
        // The simulated unit refuses these switches (nothing was written), so each ends false: what
        // matters is the bank asked for, and that the unit's own answer is asked after it (polled
        // meanwhile, as the switch leaves it in state 1).
        { "activate the bank selected from bank 1",
          orelleOnBank (true),
          [] (auto& u)
          {
              EXPECT_TRUE (u.SelectAlternateBank());
              EXPECT_FALSE (u.ActivateAlternateBank());
          },
          { "read 8-9", "command 6", "command 8", "read 8-9", "read 1-24" },
          1 },
        { "activate the bank selected from bank 0",
          orelleOnBank (false),
          [] (auto& u)
          {
              EXPECT_TRUE (u.SelectAlternateBank());
              EXPECT_FALSE (u.ActivateAlternateBank());
          },
          { "read 8-9", "command 7", "command 9", "read 8-9", "read 1-24" },
          1 },
        { "activate the bank selected, not one a mirror rewritten since would give",
          orelleOnBank (true),
          [] (auto& u)
          {
              EXPECT_TRUE (u.SelectAlternateBank());
              // The mirror now says bank 0, yet command 8 still follows from the earlier selection
              // of command 6. Command 7 in turn leads to command 9.
              u.m_aRegisters[9] = 0x00;
              EXPECT_FALSE (u.ActivateAlternateBank());
          },
          { "read 8-9", "command 6", "command 8", "read 8-9", "read 1-24" },
          1 },
        { "no switch without a bank selected", orelleOnBank (true), [] (auto& u) { EXPECT_FALSE (u.ActivateAlternateBank()); }, {}, 1 },
        { "activate on a Vanto", sim::vanto (4, 7), [] (auto& u) { EXPECT_TRUE (u.ActivateAlternateBank()); }, {}, 0 },
        { "image size on a Vanto",
          sim::vanto (3, 5),
          [] (auto& u) { u.SetImageSize (0x12345678); },
          { "write 48=120", "write 49=86", "write 50=52", "write 51=18" },
          -1 },
        { "image size in Quenda mode",
          sim::orelleInQuendaMode(),
          [] (auto& u) { u.SetImageSize (300); },
          { "write 48=44", "write 49=1", "write 50=0", "write 51=0" },
          -1 },
        { "no image size on an Orelle", sim::orelle16(), [] (auto& u) { u.SetImageSize (300); }, {}, -1 },
        { "abort", sim::vanto (4, 7), [] (auto& u) { u.AbortProgramming(); }, { "command 11" }, 5 },
        { "module route on", sim::orelle16(), [] (auto& u) { u.SetModuleRoute (true); }, { "write 5=16" }, -1 },
        { "module route off", sim::orelle16(), [] (auto& u) { u.SetModuleRoute (false); }, { "write 5=0" }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.profile);
        const uint8_t before = rig.unit.GetState();
        c.step (rig.unit);
        EXPECT_EQ (rig.simUnit.receivedLog(), c.messages);
        EXPECT_EQ (rig.unit.GetState(), c.state < 0 ? before : c.state);
    }
}

TEST (ProgrammingSteps, MirrorFollowsTheSteps)
{
    Rig vanto (sim::vanto (3, 5));
    vanto.unit.SetImageSize (0x12345678);
    EXPECT_EQ (vanto.unit.m_aRegisters[48], 0x78);
    EXPECT_EQ (vanto.unit.m_aRegisters[51], 0x12);
    for (int r = 48; r <= 51; ++r)
        EXPECT_EQ (vanto.simUnit.registerValue (r), vanto.unit.m_aRegisters[r]);

    Rig orelle (sim::orelle16());
    // Starting from 0x21, routing gives 0x31 and clearing gives 0x21 again, so the other bits of
    // register 5 are kept.
    orelle.unit.m_aRegisters[5] = 0x21;
    orelle.unit.SetModuleRoute (true);
    EXPECT_EQ (orelle.unit.m_aRegisters[5], 0x31);
    orelle.unit.SetModuleRoute (false);
    EXPECT_EQ (orelle.unit.m_aRegisters[5], 0x21);
    orelle.unit.StartErase();
    // After StartErase, the mirror's register 9 holds 0x01.
    EXPECT_EQ (orelle.unit.m_aRegisters[9], 0x01);

    // With every write failing, both bank steps report false.
    orelle.transport.at (0).failWrite = true;
    EXPECT_FALSE (orelle.unit.SelectAlternateBank());
    EXPECT_FALSE (orelle.unit.ActivateAlternateBank());
}

// A VC-DANTE module is reached on the transport's alternate port; afterwards the unit must be
// reached on its own port again.
TEST (ProgrammingSteps, DanteModuleRouteSwitchesThePortBack)
{
    // Turning the route on for this module switches the transport to its alternate port and sends
    // no message. Turning it off switches back first, so the write of register 5 reaches the unit
    // on its own port.
    Rig rig (sim::withModule (sim::vanto (4, 7), sim::module::Dante, 4, 1, 2));
    rig.unit.SetModuleRoute (true);
    EXPECT_TRUE (rig.transport.at (0).altPort);
    EXPECT_EQ (rig.simUnit.receivedLog(), Log{});

    rig.unit.SetModuleRoute (false);
    EXPECT_FALSE (rig.transport.at (0).altPort);
    EXPECT_EQ (rig.transport.at (0).altPortCalls, (std::vector<bool>{ true, false }));
    EXPECT_EQ (rig.simUnit.receivedLog(), Log{ "write 5=0" });
}

TEST (ProgrammingSteps, StatusAndFlagsComeFromTheUnit)
{
    Rig rig (sim::quenda());
    rig.simUnit.poke (56, 3);
    rig.simUnit.poke (57, 0);
    rig.simUnit.poke (58, 42);
    rig.unit.SetState (CSysExRegisters::STATE_STATUS_POLLING);
    uint8_t state = 0, progress = 0, error = 0xFF;
    // Status polling needs replies to come in, so GetProgramStatus is called until progress shows
    // 42. Register 56 gives the state, 57 the error and 58 the progress.
    for (int i = 0; i < 1000 && progress != 42; ++i)
        rig.unit.GetProgramStatus (state, progress, error);
    EXPECT_EQ (state, 3);
    EXPECT_EQ (progress, 42);
    EXPECT_EQ (error, 0);

    // The unit pushes register 9 when it changes it.
    rig.unit.SetState (CSysExRegisters::STATE_PROGRAMMING);
    // Mirror and unit both start at 0x01, so a result of 0x04 can only come from the unit's own
    // report of register 9.
    rig.simUnit.poke (9, 0x01);
    rig.unit.m_aRegisters[9] = 0x01;
    rig.simUnit.setRegister (9, 0x04);
    EXPECT_EQ (rig.unit.GetProgramFlags(), 0x04);
}
} // namespace
