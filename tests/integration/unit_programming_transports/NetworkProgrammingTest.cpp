// Programming over UDP: a simulated network unit announced through a private DNS-SD daemon (the
// program runs under tests/e2e/private_network.py --dns-sd), found by the real network transport
// and programmed from the programming thread on the real clock; the unit itself and its VC-DANTE
// module, which is reached on the alternative port only for its own run.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "integration/unit_programming/ProgrammingRig.h"
#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/transport/CMidiDante.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/network/SimNetworkUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{
TEST (NetworkProgramming, UnitAndItsDanteModuleOverUdp)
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
    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&transport, 0));

    const struct
    {
        const char* name;
        uint8_t deviceId;
        std::shared_ptr<sim::SimUnit> core;
        size_t size;
    } runs[] = {
        { "its VC-DANTE module", 21, network.module(), 16 * 1024 },
        { "the unit", 38, network.unit(), 32 * 1024 + 5 },
    };
    for (const auto& r : runs)
    {
        SCOPED_TRACE (r.name);
        // As between two updates in the program: the mirror is read again from the unit, over its
        // own port, before the next run chooses its bank.
        // Replies of the last run still queued are taken in first: one read by the mirror would ask
        // again, and the late answer to that second ask would pass for the end of the next erase.
        // (In the programming state the poll asks nothing of its own.)
        unit.SetState (CSysExRegisters::STATE_PROGRAMMING);
        juce::Thread::sleep (300);
        unit.PollService();
        network.unit()->clearLog();
        network.module()->clearLog();
        unit.SetState (CSysExRegisters::STATE_IDLE);
        ASSERT_TRUE (unit.ReadRegisters (1, 31));
        EXPECT_EQ (network.unit()->receivedLog(), std::vector<std::string> { "read 1-31" });
        EXPECT_EQ (network.module()->receivedLog(), std::vector<std::string> {});

        const Bytes file = imageOf (r.size);
        DeviceRecord row;
        row.kind = 3;
        row.unit = &unit;
        row.deviceId = r.deviceId;
        loadImage (row, file);

        EXPECT_EQ (runAndTime (row, std::string (r.name) + " over UDP"), PROGRAMSTATUS_COMPLETE) << log.text();
        // Both ran from bank 0 and now run from bank 1, just written.
        EXPECT_EQ (r.core->programming()->image (sim::ProgramTarget::Unit, 1), programmedAs (file));
        EXPECT_EQ (r.core->refusals(), std::vector<std::string> {});
    }

    announcer.stop();
    network.stop();
    EXPECT_EQ (network.refusedDatagrams(), 0);
}
} // namespace
