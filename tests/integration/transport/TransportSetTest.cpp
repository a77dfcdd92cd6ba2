// The transport scan with scripted factories: which transports are made in which order, which
// units are listed, and in which order a set's transports go.

#include <gtest/gtest.h>

#include "device/transport/TransportSet.h"
#include "device/unit/CMidiDevice.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"
#include "support/ForwardingTransport.h"

namespace
{
using Log = std::vector<std::string>;

// The fake is a base of its own so that it is made before the forwarding that points at it.
struct FakeBase
{
    // The fake is built from the transport type alone, before any connection is added; connections
    // come later through add().
    explicit FakeBase (uint8_t type) : fake (type) {}
    FakeUnitTransport fake;
};

// A fake transport that says when it is made, asked for its connections and destroyed.
class RecordingTransport final : private FakeBase, public ForwardingTransport
{
public:
    // FakeBase is listed first among the bases, so fake exists when ForwardingTransport takes it.
    // The "make" entry is logged once the transport is fully built, which lets a test check the
    // order in which the scan creates transports.
    RecordingTransport (std::string transportName, uint8_t type, Log& record) :
        FakeBase (type), ForwardingTransport (fake), name (std::move (transportName)), log (record)
    {
        log.push_back ("make " + name);
    }
    // The "destroy" entry is logged in the destructor body, while the forwarded fake is still
    // alive. The tests compare the order of these entries against DestroyTransportSet and
    // ResetTransportSet.
    ~RecordingTransport() override
    {
        log.push_back ("destroy " + name);
    }

    void add (sim::SimUnit* unit)
    {
        fake.addConnection (unit);
    }

    // Only the count is intercepted and logged. Each call adds an entry, so a scan that asks twice
    // leaves two "count" lines.
    uint16_t GetNumberOfConnections() override
    {
        log.push_back ("count " + name);
        return fake.GetNumberOfConnections();
    }

private:
    std::string name;
    Log& log;
};

class TransportScan : public ::testing::Test
{
protected:
    // Each factory makes a transport with one connection per unit given (nullptr: a silent one).
    TransportFactories script (std::vector<sim::SimUnit*> network, std::vector<sim::SimUnit*> driver, std::vector<sim::SimUnit*> usb)
    {
        TransportFactories f;
        // A nullptr in a list becomes the shared silent unit. Such a slot still gives the
        // transport a connection, but that connection never answers.
        const auto make = [this] (const char* name, uint8_t type, std::vector<sim::SimUnit*> connected)
        {
            auto t = std::make_unique<RecordingTransport> (name, type, log);
            for (auto* u : connected)
                t->add (u != nullptr ? u : &silent);
            return t;
        };
        // [=] copies the unit lists and the make lambda into each factory, so the factories can
        // run after script returns. They still reach log, silent and allowedSeen through this, so
        // they must not outlive the fixture.
        f.network = [=] { return make ("network", 3, network); };
        f.driver = [=] (const std::vector<uint16_t>& allowed)
        {
            // Records the allowed IDs the scan hands to the driver factory, for the check in
            // NetworkFirstThenDriverThenUsb.
            allowedSeen = allowed;
            return make ("driver", 1, driver);
        };
        f.usb = [=] { return make ("usb", 2, usb); };
        // Each listed unit gets a fresh CMidiDevice from this factory.
        f.unit = [] { return std::make_unique<CMidiDevice>(); };
        return f;
    }

    void SetUp() override
    {
        // Making the unit silent in SetUp means every nullptr slot in a script is a connection
        // with no answer behind it.
        sim::UnitFaults quiet;
        quiet.silent = true;
        silent.setFaults (quiet);
    }

    // Register 1 of the i-th listed unit is compared with the sim::family codes.
    uint8_t family (int i)
    {
        return units[i]->m_aRegisters[1];
    }

    FakeClock clock{ 1 };
    Log log;
    std::vector<uint16_t> allowedSeen;
    sim::SimUnit silent;
    sim::SimUnit vanto{ sim::vanto (3, 5) }, quenda{ sim::quenda() }, orelle{ sim::orelle8 (16) };
    juce::OwnedArray<CMidiDevice> units;
};

TEST_F (TransportScan, NetworkFirstThenDriverThenUsb)
{
    auto set = std::make_unique<TransportSet>();
    // Network gets silent then Quenda, driver gets silent then Vanto, USB gets the Orelle. The
    // driver may only use ID 0x6016.
    ScanTransports (*set, units, { 0x6016 }, script ({ nullptr, &quenda }, { nullptr, &vanto }, { &orelle }));

    // Each transport is made and counted twice before the next one is made, in the order network,
    // driver, USB.
    EXPECT_EQ (log, (Log{ "make network", "count network", "count network", "make driver", "count driver", "count driver", "make usb",
                          "count usb", "count usb" }));
    EXPECT_EQ (allowedSeen, (std::vector<uint16_t>{ 0x6016 })) << "the allowed IDs go to the driver transport";

    // A network unit that does not answer is left out; a driver unit stays, attached or not.
    ASSERT_EQ (units.size(), 4);
    // The silent network connection is dropped, so the Quenda is first. The driver's silent
    // connection stays as index 1 with no transport, and the Vanto, on driver connection 1, is
    // index 2.
    EXPECT_EQ (family (0), sim::family::Quenda);
    EXPECT_EQ (units[0]->GetTransport(), set->network.get());
    EXPECT_EQ (units[1]->GetTransport(), nullptr);
    EXPECT_EQ (family (2), sim::family::Vanto);
    EXPECT_EQ (units[2]->GetConnection(), 1);
    EXPECT_EQ (units[3]->GetTransport(), set->usb.get());
    // The network transport still reports both connections, even though only one of its units was
    // listed.
    EXPECT_EQ (set->network->GetNumberOfConnections(), 2) << "the network transport keeps both connections";

    log.clear();
    // The units are deleted first, so none of them outlives the transport it refers to.
    units.clear (true);
    // Destruction order is driver, USB, network, which differs from the scan order. The set
    // pointer is left null afterwards.
    DestroyTransportSet (set);
    EXPECT_EQ (set, nullptr);
    EXPECT_EQ (log, (Log{ "destroy driver", "destroy usb", "destroy network" }));
}

TEST_F (TransportScan, TransportsWithoutConnectionsAreDropped)
{
    TransportSet set;
    // With no connections, each transport is destroyed right after its first count and its slot
    // stays null.
    ScanTransports (set, units, {}, script ({}, {}, {}));
    EXPECT_TRUE (units.isEmpty());
    EXPECT_EQ (set.network, nullptr);
    EXPECT_EQ (set.driver, nullptr);
    EXPECT_EQ (set.usb, nullptr);
    EXPECT_EQ (log, (Log{ "make network", "count network", "destroy network", "make driver", "count driver", "destroy driver", "make usb",
                          "count usb", "destroy usb" }));

    // No network transport at all until the network slot has a factory of its own.
    log.clear();
    auto f = script ({ &quenda }, {}, { &orelle });
    // With a null network factory, the Quenda scripted for the network is never reached. The
    // driver transport has no connection, so only the USB Orelle is listed.
    f.network = nullptr;
    ScanTransports (set, units, {}, f);
    ASSERT_EQ (units.size(), 1);
    EXPECT_EQ (set.network, nullptr);
    EXPECT_EQ (family (0), sim::family::Orelle8);
    units.clear (true);
}

TEST_F (TransportScan, AFilledSlotIsNotScannedAgain)
{
    TransportSet set;
    ScanTransports (set, units, {}, script ({}, { &vanto }, {}));
    ASSERT_EQ (units.size(), 1);
    CMidiInterface* driver = set.driver.get();
    log.clear();
    // The driver slot is already filled, so no new driver is made and the old pointer stays. The
    // USB Orelle is appended after the existing unit, at index 1.
    ScanTransports (set, units, {}, script ({}, { &vanto }, { &orelle }));
    EXPECT_EQ (set.driver.get(), driver);
    ASSERT_EQ (units.size(), 2);
    EXPECT_EQ (family (1), sim::family::Orelle8);
    EXPECT_EQ (std::count (log.begin(), log.end(), "make driver"), 0);
    units.clear (true);
}

TEST_F (TransportScan, ResetDestroysThePreviousSetInOrder)
{
    std::unique_ptr<TransportSet> slot;
    auto first = std::make_unique<TransportSet>();
    TransportSet* firstSet = first.get();
    // Nothing is logged because the empty slot has no previous set to destroy.
    ResetTransportSet (slot, std::move (first));
    EXPECT_EQ (slot.get(), firstSet) << "an empty slot only stores the new set";
    EXPECT_TRUE (log.empty());

    ScanTransports (*slot, units, {}, script ({ &quenda }, { &vanto }, { &orelle }));
    units.clear (true);
    log.clear();
    // Replacing a scanned set destroys its transports in the same order as DestroyTransportSet.
    // The slot then holds the new, empty set.
    ResetTransportSet (slot, std::make_unique<TransportSet>());
    EXPECT_EQ (log, (Log{ "destroy driver", "destroy usb", "destroy network" }));
    EXPECT_NE (slot, nullptr);
    EXPECT_EQ (slot->driver, nullptr);
}
} // namespace
