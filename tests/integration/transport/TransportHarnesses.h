#pragma once

// One small harness per transport: the transport with connection 0 wired to a simulated unit, and
// a count of what the transport asked of whatever lies beneath it (driver requests, ports opened,
// messages sent), so a test can tell whether an operation reached out at all. kLargestWrite is the
// most one Write carries (0: no bound of the transport's own).

#include <atomic>
#include <memory>
#include <string>

#include "device/transport/CMidiDante.h"
#include "device/transport/CMidiHal.h"
#include "device/transport/CMidiPort.h"
#include "sim/driver/SimUnitPeer.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/midiports/SimMidiPortSet.h"
#include "sim/network/SimNetworkUnit.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"
#include "support/ScriptedKit.h"
#include "support/TempFolder.h"

struct FakeHarness
{
    std::shared_ptr<sim::SimUnit> unit = std::make_shared<sim::SimUnit> (sim::vanto (4, 5));
    FakeUnitTransport transport{ 3 };
    static constexpr int kLargestWrite = 0;

    FakeHarness()
    {
        transport.addConnection (unit.get());
    }
    CMidiInterface& get()
    {
        return transport;
    }
    // A rescan's new transport: a fake one is told which end it reaches.
    void rescan()
    {
        rescanned = std::make_unique<FakeUnitTransport> (3);
        rescanned->addConnection (unit.get(), transport.GetRemoteTarget (0));
    }
    CMidiInterface& rescannedTransport()
    {
        return *rescanned;
    }
    std::unique_ptr<FakeUnitTransport> rescanned;
    size_t activity()
    {
        const auto& c = transport.at (0);
        return (size_t) c.starts + c.writes.size() + (size_t) c.reads;
    }
};

struct DriverHarness
{
    std::shared_ptr<sim::SimUnit> unit = std::make_shared<sim::SimUnit> (sim::vanto (4, 5));
    TempFolder folder;
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
    std::unique_ptr<CMidiHal> transport;
    static constexpr int kLargestWrite = (int) MIDI_TRANSFER_CAPACITY;

    DriverHarness()
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x3114;
        driver.setAdapter (1, card);
        driver.attachMidiPeer (1, std::make_shared<sim::SimUnitPeer> (unit));
        driver.start();
        transport = std::make_unique<CMidiHal> (std::vector<uint16_t>{});
    }
    CMidiInterface& get()
    {
        return *transport;
    }
    void rescan()
    {
        transport.reset();
        transport = std::make_unique<CMidiHal> (std::vector<uint16_t>{});
    }
    CMidiInterface& rescannedTransport()
    {
        return *transport;
    }
    size_t activity()
    {
        return driver.requests().size();
    }
};

struct UsbHarness
{
    std::shared_ptr<sim::SimUnit> unit = std::make_shared<sim::SimUnit> (sim::vanto (4, 5));
    sim::SimMidiPortSet ports;
    std::unique_ptr<CMidiPort> transport;
    static constexpr int kLargestWrite = 0;

    UsbHarness()
    {
        const int in = ports.addInput ("Vanto In");
        const int out = ports.addOutput ("Vanto Out");
        ports.wireUnit (out, unit, in);
        transport = std::make_unique<CMidiPort> (ports);
        transport->GetNumberOfConnections();
    }
    CMidiInterface& get()
    {
        return *transport;
    }
    void rescan()
    {
        transport.reset();
        transport = std::make_unique<CMidiPort> (ports);
        transport->GetNumberOfConnections();
    }
    CMidiInterface& rescannedTransport()
    {
        return *transport;
    }
    size_t activity()
    {
        return (size_t) (ports.openInputs() + ports.openOutputs()) + ports.sentOn (0).size();
    }
};

// The network transport: the scripted discovery kit reports one device at 127.0.0.2, where a
// simulated network unit answers (this program runs in a private network).
struct NetworkHarness
{
    static constexpr const char* kName = "Contract-Unit";
    sim::SimNetworkUnit device{ deviceConfig() };
    std::shared_ptr<sim::SimUnit> unit = device.unit();
    std::atomic<size_t> datagrams{ 0 };
    std::unique_ptr<CMidiDante> transport = std::make_unique<CMidiDante>();
    static constexpr int kLargestWrite = 0;

    static sim::SimNetworkUnitConfig deviceConfig()
    {
        sim::SimNetworkUnitConfig c;
        c.hostNumber = 2;
        c.name = kName;
        c.profile = sim::vanto (4, 5);
        return c;
    }

    NetworkHarness()
    {
        discover();
        device.onRecord = [this] (const std::string&) { ++datagrams; };
        std::string error;
        EXPECT_TRUE (device.start (error)) << error;
    }
    void discover()
    {
        resetKitScript();
        kitScript().nodes = { { 100, kName, DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_ADDED } };
        kitScript().addresses[kName] = { 10, { ipv4 ("127.0.0.2") } };
        FakeClock discoveryClock; // the browse second passes at once
        transport->GetNumberOfConnections();
    }
    CMidiInterface& get()
    {
        return *transport;
    }
    void rescan()
    {
        transport.reset();
        transport = std::make_unique<CMidiDante>();
        discover();
    }
    CMidiInterface& rescannedTransport()
    {
        return *transport;
    }
    size_t activity()
    {
        return datagrams.load();
    }
};
