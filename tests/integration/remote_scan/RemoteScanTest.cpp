// The remote-unit scan of the real main component: units behind the simulated driver's card ports
// and on the simulated USB port set become rows with their modules, shown with the right texts.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppLog.h"
#include "app/MainComponent.h"
#include "device/ProcessGlobals.h"
#include "device/transport/TransportSet.h"
#include "device/unit/CMidiDevice.h"
#include "sim/midiports/SimMidiPortSet.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/AppSandbox.h"
#include "support/MainComponentTestAccess.h"
#include "support/XvfbSuite.h"

using Access = MainComponentTestAccess;

namespace
{
// One expected row: its description and kind, and the texts its four labels must show.
struct Shown
{
    const char* description;
    // In the expectations below, card rows have kind 0, units behind the driver 1, and units on
    // USB ports 2.
    uint8_t kind;
    const char* serial;
    const char* firmware;
    const char* date;
};

class RemoteScan : public XvfbSuite
{
protected:
    // The simulated ports are installed before the component is built, so its scans see them; its
    // timer is stopped so only explicit rescans run.
    void SetUp() override
    {
        ASSERT_TRUE (xvfb->running());
        MidiPorts::install (&ports);
        sandbox.buildComponent().stopTimer();
    }

    // The component is dropped first, so it closes its connections while the port set is still
    // installed.
    void TearDown() override
    {
        sandbox.component.reset();
        MidiPorts::install (nullptr);
    }

    void load (const std::string& scenario)
    {
        // The scenario text lists the driver, its adapters and the units behind them; the driver
        // is then started with it.
        ASSERT_TRUE (sandbox.load (scenario));
        ASSERT_TRUE (sandbox.driver.start());
    }

    // The unit's input is added now and its output only later in addUsbOutputs, so the pending
    // entry keeps the unit and the input's index for the wiring.
    std::shared_ptr<sim::SimUnit> usbUnit (sim::UnitProfile p, const std::string& name)
    {
        auto unit = std::make_shared<sim::SimUnit> (p);
        const int in = ports.addInput (name + " In");
        pendingOutputs.push_back ({ name + " Out", unit, in });
        return unit;
    }

    // Outputs are listed in the reverse order of the inputs, so every pair is crossed.
    void addUsbOutputs()
    {
        // With units A then B, inputs are added as A, B and outputs as B, A, so no output sits at
        // the position of its own input.
        for (auto it = pendingOutputs.rbegin(); it != pendingOutputs.rend(); ++it)
            ports.wireUnit (ports.addOutput (it->name), it->unit, it->input);
    }

    void expectShown (const std::vector<Shown>& expected)
    {
        auto& rows = Access::rows (*sandbox.component);
        // The row count must match before rows are indexed.
        ASSERT_EQ ((size_t) rows.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            // rows holds pointers, indexed by int.
            const DeviceRow& row = *rows[(int) i];
            EXPECT_EQ (row.description, expected[i].description);
            EXPECT_EQ (row.kind, expected[i].kind);
            EXPECT_EQ (row.descriptionLabel->getText(), expected[i].description);
            EXPECT_EQ (row.serialLabel->getText(), expected[i].serial);
            EXPECT_EQ (row.firmwareLabel->getText(), expected[i].firmware);
            EXPECT_EQ (row.dateLabel->getText(), expected[i].date);
        }
    }

    static juce::String logText()
    {
        // Reads the whole log file again on each call.
        return AppLog::logFile().loadFileAsString();
    }

    struct PendingOutput
    {
        std::string name;
        std::shared_ptr<sim::SimUnit> unit;
        int input;
    };

    sim::SimMidiPortSet ports;
    std::vector<PendingOutput> pendingOutputs;
    // componentLater lets SetUp install the ports before the component is built.
    AppSandbox sandbox{ AppSandbox::Options().componentLater() };
};

TEST_F (RemoteScan, UsbUnitsOnCrossedPortsBecomeRowsAndAnEchoAddsNothing)
{
    usbUnit (sim::withModule (sim::vanto (4, 7), sim::module::Usb, 3, 0, 1), "Vanto USB");
    auto orelle = sim::withModule (sim::orelle16 (28), sim::module::Hd, 9, 0, 2);
    orelle.serialUnit = 0x124;
    usbUnit (orelle, "Orelle");
    // The through port echoes back what is written to it; it must not become a row.
    const int through = ports.addInput ("Midi Through Port-0");
    addUsbOutputs();
    // The echo is wired after the units' outputs, so it is the last output listed.
    ports.wireEcho (ports.addOutput ("Midi Through Port-0"), through);

    sandbox.component->rescanDevices();
    // The Orelle's module gets a row of its own, right after its unit, with "-" as serial.
    expectShown ({ { "Vanto-USB", 2, "3121090291", "7.0", "Sep 10, 2024" },
                   { "Orelle 16-HD", 2, "2621090292", "28.0", "Apr 17, 2013" },
                   { "VC-HD in Orelle 16-HD", 2, "-", "9.0", "Dec 22, 2011" } });
    // Two units give three rows, because the module row is not a unit.
    EXPECT_EQ (Access::units (*sandbox.component).size(), 2);
    EXPECT_NE (Access::transports (*sandbox.component)->usb, nullptr);
    // No driver scenario is loaded here, so no driver transport is made.
    EXPECT_EQ (Access::transports (*sandbox.component)->driver, nullptr) << "no driver here";
    EXPECT_TRUE (logText().contains ("Open MidiIn [Midi Through Port-0]"));

    // A rescan builds everything again on a fresh set.
    sandbox.component->rescanDevices();
    EXPECT_EQ (Access::rows (*sandbox.component).size(), 3);
    // The first scan's connections are closed and the through port is not kept open, so two inputs
    // remain open.
    EXPECT_EQ (ports.openInputs(), 2) << "the new units' connections only";
    sandbox.component.reset();
    // Dropping the component closes every input it opened.
    EXPECT_EQ (ports.openInputs(), 0);
}

TEST_F (RemoteScan, DriverUnitsWithTheirModulesAfterTheCards)
{
    // Three cards, with a unit behind each; unit 2 is silent.
    load ("driver version=2.0.24b date=2025-09-11\n"
          "adapter 0 id=0x3114 serial=0x14512007 firmware=6.7 date=2025-02-14 pcb=3 prom=2\n"
          "adapter 1 id=0x6016 serial=0x16512008 firmware=1.5 date=2025-03-01 pcb=3 prom=2\n"
          "adapter 2 id=0x6014 serial=0x14512009 firmware=1.2 date=2025-03-02 pcb=3 prom=2\n"
          "unit 0 profile=vanto-pcb4-fw5 module=19 module-firmware=6.0 module-pcb=1\n"
          "unit 1 profile=quenda-vmdig module=0x16 module-firmware=1.0 module-pcb=1 vmdig-firmware=2\n"
          "unit 2 profile=quenda silent=1\n");
    sandbox.component->rescanDevices();
    // Cards come first, numbered from 1, then each answering unit followed by its module.
    expectShown ({ { "1: Tyvo VC-TB in Vanto-TB", 0, "1405180007", "6.7", "Feb 14, 2025" },
                   { "2: Tyvo VC-TB3 in Quenda-TB3", 0, "1605180008", "1.5", "Mar 01, 2025" },
                   { "3: Tyvo VC-TB in Quenda-TB", 0, "1405180009", "1.2", "Mar 02, 2025" },
                   { "Unknown! [3113]", 1, "3121090291", "5.0", "Sep 10, 2024" },
                   { "VC-MADI in Unknown! [3113]", 1, "-", "6.0", "Dec 29, 2011" },
                   { "Quenda-TB3", 1, "6021090291", "3.12", "Sep 11, 2025" },
                   { "VM-DIG in Module 4 of Quenda", 1, "-", "2.0", "Feb 05, 2020" } });

    // The silent unit stays in the list, without a transport and without a row.
    ASSERT_EQ (Access::units (*sandbox.component).size(), 3);
    // The silent unit is kept but has no transport.
    EXPECT_EQ (Access::units (*sandbox.component)[2]->GetTransport(), nullptr);
    EXPECT_TRUE (logText().contains ("buildRemoteDeviceRows: unit [2] did not answer, no row"));
    EXPECT_FALSE (logText().contains ("Unknown! [0000]"));
    // Rows 3 and 5 are the first two units (row 4 is a module), attached to adapters 0 and 1.
    EXPECT_EQ (Access::rows (*sandbox.component)[3]->adapter, 0);
    EXPECT_EQ (Access::rows (*sandbox.component)[5]->adapter, 1);
    // Every message each simulated unit received must have been well formed.
    for (const auto& unit : sandbox.units)
        for (const auto& m : unit->receivedLog())
            EXPECT_EQ (m.find ("malformed"), std::string::npos) << m;
}

TEST_F (RemoteScan, UnitsWithoutSerialAreNotDuplicatesButRepeatedSerialsAre)
{
    auto noSerial = sim::withModule (sim::orelle8 (16), sim::module::Madi, 4, 0, 1);
    // Both of the first two units show "-" as serial, serialB 0 and 0xFF alike, and both still get
    // their rows.
    noSerial.serialB = 0;
    usbUnit (noSerial, "First");
    auto noSerialEither = noSerial;
    noSerialEither.serialB = 0xFF;
    usbUnit (noSerialEither, "Second");
    usbUnit (sim::quenda(), "Quenda");
    // The fourth unit repeats the third's serial: it is still counted among the units but adds no
    // row, which makes five rows from four units.
    usbUnit (sim::quenda (0x14, true), "Same serial");
    addUsbOutputs();

    sandbox.component->rescanDevices();
    expectShown ({ { "Orelle 8-MADI", 2, "-", "16.0", "Sep 19, 2006" },
                   { "VC-MADI in Orelle 8-MADI", 2, "-", "4.0", "Aug 06, 2009" },
                   { "Orelle 8-MADI", 2, "-", "16.0", "Sep 19, 2006" },
                   { "VC-MADI in Orelle 8-MADI", 2, "-", "4.0", "Aug 06, 2009" },
                   { "Quenda-TB", 2, "6021090291", "3.12", "Sep 11, 2025" } });
    EXPECT_EQ (Access::units (*sandbox.component).size(), 4);
}

TEST_F (RemoteScan, AnOldVantoThunderboltCardKeepsItsUnitOffTheScan)
{
    // Adapter 0 has firmware 6.4 here, where the driver test above had 6.7.
    load ("driver version=2.0.24b\n"
          "adapter 0 id=0x3114 serial=0x14512007 firmware=6.4 pcb=3\n"
          "adapter 1 id=0x3116 serial=0x16512008 firmware=1.5 pcb=3\n"
          "unit 0 profile=vanto-pcb4-fw5\n"
          "unit 1 profile=vanto-pcb3-fw7 serial-unit=0x300\n");
    sandbox.component->rescanDevices();
    // Two card rows and a single unit row.
    ASSERT_EQ (Access::rows (*sandbox.component).size(), 3);
    EXPECT_EQ (Access::rows (*sandbox.component)[2]->description, "Vanto");
    // The low 12 bits of the serial match the unit's serial-unit of 0x300, so the row is unit 1's.
    EXPECT_EQ (Access::rows (*sandbox.component)[2]->serial & 0xFFF, 0x300u);
    // Only card [1] gets a connection; nothing is added for card [0].
    EXPECT_TRUE (logText().contains ("On List: Adding Connection [0] for Card [1] 3116"));
    EXPECT_FALSE (logText().contains ("for Card [0] 3114"));
}
} // namespace
