// Update starts of remote units as the unit itself sees them: a Vanto or a unit in Quenda mode has
// its register 34 cleared before anything else happens, whether the start goes on or is refused; an
// Orelle in Orelle mode keeps it.

#include "integration/update/UpdateFixture.h"

#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

TEST_F (UpdateTest, UnitStartClearsRegister34OnTheUnit)
{
    constexpr uint8_t kMarked = 0x5A;
    const struct
    {
        const char* name;
        sim::UnitProfile profile;
        uint8_t deviceId;
        uint8_t imagePcb;
        bool started;
        bool cleared;
    } cases[] = {
        { "Vanto", sim::vanto (3, 6), 49, 3, true, true },    { "Vanto refused for its PCB", sim::vanto (3, 6), 49, 2, false, true },
        { "Quenda", sim::quenda(), 96, 3, true, true },       { "Orelle 8 in Quenda mode", sim::orelleInQuendaMode(), 96, 3, true, true },
        { "Orelle 16", sim::orelle16(), 38, 3, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshComponent();
        FakeClock clock;
        sim::SimUnit simUnit (c.profile);
        FakeUnitTransport transport;
        transport.addConnection (&simUnit);
        auto* row = unitRow (ROW_USB_MIDI_UNIT, c.deviceId, 0, 0, 3, image (c.deviceId, c.imagePcb));
        ASSERT_TRUE (row->unit->Attach (&transport, 0));
        // Attaching a unit in Quenda mode clears it too: the mark goes on afterwards.
        simUnit.poke (34, kMarked);

        click (row);
        EXPECT_EQ (Access::thread (*sandbox.component) != nullptr, c.started);
        EXPECT_EQ (simUnit.registerValue (34), c.cleared ? 0 : kMarked);
        EXPECT_EQ (simUnit.refusals(), std::vector<std::string>{});

        // The unit object goes while its transport is still there.
        row->unit = nullptr;
        units.pop_back();
    }
}
