// The network transport with the real discovery kit, the system's DNS-SD library and a private
// DNS-SD daemon (the program runs under tyvo_harness.private_network --dns-sd), against simulated
// network units that announce themselves: what is found, at which address, and units attached.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/transport/CMidiDante.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/network/SimNetworkUnit.h"
#include "support/ScopedFileLog.h"

extern char** environ;

namespace
{
std::string dotted (uint32_t address)
{
    char text[INET_ADDRSTRLEN]{};
    in_addr a{ address };
    ::inet_ntop (AF_INET, &a, text, sizeof (text));
    return text;
}

// A service of the devices' type that is not the maker's: published while the object lives.
class ForeignService
{
public:
    ForeignService (const char* name, const char* txt)
    {
        const char* argv[] = { "avahi-publish", "-s", name, "_netaudio-arc._udp", "5645", txt, nullptr };
        ::posix_spawnp (&pid, argv[0], nullptr, nullptr, const_cast<char* const*> (argv), environ);
    }
    ~ForeignService()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

private:
    pid_t pid = -1;
};

class NetworkDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_bDanteDiscoveryQuiet = false;
    }

    sim::SimNetworkUnit& addUnit (uint8_t host, const std::string& name, const std::string& profile, bool silent = false)
    {
        sim::SimNetworkUnitConfig config;
        config.hostNumber = host;
        config.name = name;
        EXPECT_TRUE (sim::profileNamed (profile, config.profile));
        config.profile = sim::withModule (config.profile, sim::module::Dante, 4, 5, 1);
        config.faults.silent = silent;
        units.push_back (std::make_unique<sim::SimNetworkUnit> (config));
        std::string error;
        EXPECT_TRUE (units.back()->start (error)) << error;
        EXPECT_TRUE (announcer.announce (name, host, CMidiDante::kDevicePort, error)) << error;
        return *units.back();
    }

    void waitForAnnouncements()
    {
        std::string error;
        ASSERT_TRUE (announcer.waitUntilAnnounced (10000, error)) << error;
    }

    void TearDown() override
    {
        std::string error;
        EXPECT_TRUE (announcer.stopAndWaitUntilWithdrawn (10000, error)) << error;
        for (auto& unit : units)
        {
            unit->stop();
            EXPECT_EQ (unit->refusedDatagrams(), 0) << unit->config().name;
        }
    }

    ScopedFileLog log;
    sim::DnsSdAnnouncer announcer;
    std::vector<std::unique_ptr<sim::SimNetworkUnit>> units;
};

// First: the daemon keeps withdrawn services of earlier tests for a moment.
TEST_F (NetworkDiscovery, NothingAnnouncedFindsNothing)
{
    CMidiDante transport;
    EXPECT_EQ (transport.GetNumberOfConnections(), 0);
    EXPECT_EQ (log.count ("CMidiDante::GetNumberOfConnections: No Connections Found!"), 1);
}
TEST_F (NetworkDiscovery, FindsTheMakersUnitsInNameOrderWithTheirAddresses)
{
    addUnit (3, "Vanto-B", "vanto-pcb3-fw7");
    addUnit (2, "Orelle-A", "orelle16-ext");
    ForeignService otherMaker ("Other-Maker", "mf=Else"), noMaker ("No-Maker", "model=1"), shorterName ("Prefix", "mf=Ty");
    waitForAnnouncements();

    CMidiDante transport;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ (transport.GetNumberOfConnections(), 2) << log.text();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_STREQ (transport.GetDeviceName (0), "Orelle-A");
    EXPECT_STREQ (transport.GetDeviceName (1), "Vanto-B");
    EXPECT_EQ (dotted (transport.GetAddress (0)), "127.0.0.2");
    EXPECT_EQ (dotted (transport.GetAddress (1)), "127.0.0.3");
    // One second of browsing; each address comes back well within its second.
    EXPECT_GE (took, std::chrono::seconds (1));
    EXPECT_LT (took, std::chrono::milliseconds (2000));
}

TEST_F (NetworkDiscovery, AnsweringUnitsAttachOverUdpAndTheSilentOneDoesNot)
{
    auto& answering = addUnit (2, "Answering", "orelle16-ext");
    addUnit (4, "Silent", "vanto-pcb3-fw7", true);
    waitForAnnouncements();

    CMidiDante transport;
    ASSERT_EQ (transport.GetNumberOfConnections(), 2);
    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&transport, 0));
    EXPECT_EQ (unit.m_aRegisters[1], 0x26);
    EXPECT_EQ (unit.GetModuleCode(), sim::module::Dante);
    EXPECT_EQ (unit.GetModuleFirmwareVersion() >> 8, 4);

    // The module's route: the alternative port reaches the module's own core, and back.
    ASSERT_TRUE (transport.SetAltPort (0, true));
    answering.module()->clearLog();
    EXPECT_TRUE (unit.ReadRegisters (1, 31));
    EXPECT_FALSE (answering.module()->receivedLog().empty());
    ASSERT_TRUE (transport.SetAltPort (0, false));

    CMidiDevice silent;
    EXPECT_FALSE (silent.Attach (&transport, 1));
}

} // namespace
