// Programming over UDP: a simulated network unit announced through a private DNS-SD daemon (the
// program runs under tyvo_harness.private_network --dns-sd), found by the real network transport
// and programmed from the programming thread on the real clock; the unit itself and its VC-DANTE
// module, which is reached on the alternative port only for its own run, one after the other.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "integration/unit_programming_transports/UnitAndModuleRuns.h"
#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/sysex/UnitRegisters.h"
#include "device/transport/CMidiDante.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/network/SimNetworkUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{
TEST (NetworkProgramming, UnitAndItsDanteModuleInEitherOrderOverUdp)
{
    ScopedFileLog log;
    sim::SimNetworkUnitConfig config;
    config.hostNumber = 6;
    config.name = "Programmed-Orelle";
    config.profile = sim::withModule (sim::orelle16(), sim::module::Dante, 4, 5, 1);
    sim::SimNetworkUnit network (config);
    sim::DnsSdAnnouncer announcer;
    std::string error;
    ASSERT_TRUE (network.start (error)) << error;
    ASSERT_TRUE (announcer.announce (config.name, config.hostNumber, CMidiDante::kDevicePort, error)) << error;
    ASSERT_TRUE (announcer.waitUntilAnnounced (10000, error)) << error;

    CMidiDante transport;
    ASSERT_EQ (transport.GetNumberOfConnections(), 1);
    for (const auto& c : unitAndModuleCases())
    {
        SCOPED_TRACE (c.name);
        // The unit and its module as they come from the factory, each on its own bank.
        for (const auto& core : { network.unit(), network.module() })
        {
            core->load (config.profile);
            core->setProgrammer (std::make_shared<sim::UnitProgrammingEngine>());
        }
        network.unit()->poke (sim::kRegStatus, c.unitOnBank1 ? 0x80 : 0x00);
        network.module()->poke (sim::kRegStatus, c.moduleOnBank1 ? 0x80 : 0x00);

        // A program run: the scan attaches the unit once, over its own port.
        CMidiDevice unit;
        ASSERT_TRUE (unit.Attach (&transport, 0));
        EXPECT_EQ (unit.m_aRegisters[sysex::kRegProgramFlags] >> 7, c.unitOnBank1 ? 1 : 0);
        network.unit()->clearLog();
        network.module()->clearLog();

        // On the network the module has a unit core of its own behind the alternative port.
        auto target = [] (const char* name, uint8_t deviceId, Bytes file, bool onBank1, std::shared_ptr<sim::SimUnit> core)
        {
            return ProgrammedTarget{ name,
                                     deviceId,
                                     std::move (file),
                                     onBank1,
                                     [core] (int bank) { return core->programming()->image (sim::ProgramTarget::Unit, bank); },
                                     [core] (int bank) { return core->programming()->hasImage (sim::ProgramTarget::Unit, bank); },
                                     [core] { return core->statusOf (false) >> 7; } };
        };
        programBoth (unit, transport.GetType(), c, target ("the unit", 38, imageOf (32 * 1024 + 5, 1), c.unitOnBank1, network.unit()),
                     target ("its VC-DANTE module", 21, imageOf (16 * 1024, 2), c.moduleOnBank1, network.module()), "UDP");
        EXPECT_EQ (network.unit()->refusals(), std::vector<std::string>{});
        EXPECT_EQ (network.module()->refusals(), std::vector<std::string>{});
    }

    announcer.stop();
    network.stop();
    EXPECT_EQ (network.refusedDatagrams(), 0);
}
} // namespace
