// Programming through the card driver's MIDI port (the simulated driver serving the driver socket,
// its adapter's MIDI port wired to a simulated unit) and through a USB MIDI port pair (the
// simulated port set), each found by the real transport and programmed from the programming thread
// on the real clock; through the card's port also a unit and its VC-MADI module one after the other.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "integration/unit_programming_transports/UnitAndModuleRuns.h"
#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/unit/CMidiDevice.h"
#include "integration/transport/TransportHarnesses.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{

template <class Harness>
void programThrough (const char* name)
{
    SCOPED_TRACE (name);
    ScopedFileLog log;
    Harness h;
    h.unit->load (sim::orelle16());

    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&h.get(), 0));

    const Bytes file = imageOf (24 * 1024 + 77);
    DeviceRecord row;
    row.kind = h.get().GetType();
    row.unit = &unit;
    row.deviceId = 38;
    loadImage (row, file);

    EXPECT_EQ (runAndTime (row, std::string ("an Orelle 16 through ") + name), PROGRAMSTATUS_COMPLETE) << log.text();
    EXPECT_EQ (h.unit->programming()->image (sim::ProgramTarget::Unit, 1), programmedAs (file));
    EXPECT_EQ (h.unit->refusals(), std::vector<std::string>{});
}

TEST (TransportProgramming, ThroughTheCardsMidiPort)
{
    programThrough<DriverHarness> ("the card's MIDI port");
}
TEST (TransportProgramming, ThroughUsbMidi)
{
    programThrough<UsbHarness> ("USB MIDI");
}

// The card's port reaches the module through the unit, which routes to it while bit 4 of register 5
// is set; the register 9 the unit shows is then the module's.
TEST (TransportProgramming, UnitAndItsMadiModuleInEitherOrderThroughTheCardsMidiPort)
{
    for (const auto& c : unitAndModuleCases())
    {
        SCOPED_TRACE (c.name);
        ScopedFileLog log;
        DriverHarness h;
        sim::UnitProfile profile = sim::withModule (sim::orelle8(), sim::module::Madi, 3, 1, 2);
        profile.bankFlags = c.unitOnBank1 ? 0x80 : 0x00;
        profile.moduleBankFlags = c.moduleOnBank1 ? 0x80 : 0x00;
        h.unit->load (profile);

        CMidiDevice unit;
        ASSERT_TRUE (unit.Attach (&h.get(), 0));
        auto target = [&h] (const char* name, uint8_t deviceId, Bytes file, bool onBank1, sim::ProgramTarget t)
        {
            auto core = h.unit;
            return ProgrammedTarget{ name,
                                     deviceId,
                                     std::move (file),
                                     onBank1,
                                     [core, t] (int bank) { return core->programming()->image (t, bank); },
                                     [core, t] (int bank) { return core->programming()->hasImage (t, bank); },
                                     [core, t] { return core->statusOf (t == sim::ProgramTarget::Module) >> 7; } };
        };
        programBoth (
            unit, h.get().GetType(), c, target ("the unit", 39, imageOf (12 * 1024 + 9, 1), c.unitOnBank1, sim::ProgramTarget::Unit),
            target ("its VC-MADI module", 19, imageOf (6 * 1024, 2), c.moduleOnBank1, sim::ProgramTarget::Module), "the card's MIDI port");
        EXPECT_EQ (h.unit->refusals(), std::vector<std::string>{});
    }
}
} // namespace
