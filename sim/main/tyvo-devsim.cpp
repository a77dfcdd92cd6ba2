// tyvo-devsim SCENARIO [--driver-dir DIR] [--record DIR]
//
// Runs the simulated devices a scenario file describes until SIGINT or SIGTERM. The driver serves
// DIR/TDMixer<n> (default $TYVO_DRIVER_DIR, else /run/tyvo). With --record, every request the
// driver receives is appended to DIR/requests.log as it arrives and every programmed image is
// written to DIR/image-<count>-<card>-adapter<n>.bin. Network units serve UDP on 127.0.0.N and are
// announced through the running DNS-SD daemon (without one they still serve, unannounced); with
// --record, what they receive goes to DIR/network.log, and at the end DIR/units.log lists every
// message the units behind the cards' MIDI ports received ("adapter 2: read 1-31") and every message
// any unit refused ("127.0.0.2: refused ..."), and each image a unit was programmed with is written to
// DIR/unit-image-<adapter<n> or address>-<unit, module or vmdig>-<bank or PROM>.bin. "ready" on
// stdout means the sockets listen and the announcements are confirmed.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/network/NetworkUnitPorts.h"

#include "sim/driver/DriverScenario.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/driver/UnitScenario.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/network/NetworkScenario.h"
#include "sim/scenario/ScenarioFile.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{
volatile std::sig_atomic_t stopRequested = 0;
// The daemon confirms a name after probing the network for about a second.
constexpr int kAnnounceWaitMs = 10000;

void onSignal (int)
{
    stopRequested = 1;
}

// What one unit refused, and the images it holds, into the record.
void recordUnit (const std::string& recordDir, std::ofstream& unitLog, const std::string& where, sim::SimUnit& unit)
{
    for (const auto& why : unit.refusals())
        unitLog << where << ": refused " << why << "\n";
    const auto engine = unit.programming();
    if (engine == nullptr)
        return;
    static const char* const targets[] = { "unit", "module", "vmdig" };
    for (const auto& [key, bytes] : engine->images())
    {
        if (bytes.empty())
            continue;
        std::ofstream out (recordDir + "/unit-image-" + where + "-" + targets[(int) key.first] + "-" + std::to_string (key.second) + ".bin",
                           std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
}

int usage()
{
    std::cerr << "usage: tyvo-devsim SCENARIO [--driver-dir DIR] [--record DIR]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Every connection is served by a thread of its own; without this each of them may leave the
    // allocator a new 64 MiB arena, and a simulator that runs for days would keep growing.
    mallopt (M_ARENA_MAX, 1);

    std::string scenarioPath, recordDir;
    const char* env = std::getenv ("TYVO_DRIVER_DIR");
    std::string driverDir = (env != nullptr && *env != 0) ? env : "/run/tyvo";

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--driver-dir" && i + 1 < argc)
            driverDir = argv[++i];
        else if (arg == "--record" && i + 1 < argc)
            recordDir = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && scenarioPath.empty())
            scenarioPath = arg;
        else
            return usage();
    }
    if (scenarioPath.empty())
        return usage();

    std::ifstream file (scenarioPath);
    if (! file)
    {
        std::cerr << "tyvo-devsim: cannot read " << scenarioPath << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    const auto lines = sim::parseScenario (text.str());

    ::mkdir (driverDir.c_str(), 0755);
    sim::SimulatedDriver driver (driverDir, sim::driverDeviceNumber (lines));
    bool usesDriver = false;
    std::vector<sim::SimNetworkUnitConfig> networkUnits;
    std::vector<std::pair<int, std::shared_ptr<sim::SimUnit>>> midiUnits;
    for (const auto& line : lines)
    {
        std::string error;
        if (sim::isNetworkKeyword (line.keyword))
            sim::applyNetworkLine (networkUnits, line, error);
        else if (line.keyword == "unit")
        {
            std::shared_ptr<sim::SimUnit> unit;
            int adapter = 0;
            if (sim::applyUnitLine (driver, line, unit, adapter, error))
                midiUnits.emplace_back (adapter, unit);
        }
        else if (! sim::isDriverKeyword (line.keyword))
            error = line.where() + ": unknown keyword " + line.keyword;
        else if (sim::applyDriverLine (driver, line, error))
            usesDriver = true;
        if (! error.empty())
        {
            std::cerr << "tyvo-devsim: " << scenarioPath << " " << error << "\n";
            return 1;
        }
    }

    std::mutex recordLock;
    std::ofstream requestLog, networkLog;
    int imageCount = 0;
    if (! recordDir.empty())
    {
        ::mkdir (recordDir.c_str(), 0755);
        requestLog.open (recordDir + "/requests.log", std::ios::app);
        driver.onRequest = [&] (const sim::SimRequest& r)
        {
            std::lock_guard<std::mutex> g (recordLock);
            requestLog << r.describe() << std::endl;
        };
        driver.onImage = [&] (const sim::SimImage& image)
        {
            std::lock_guard<std::mutex> g (recordLock);
            const std::string name = recordDir + "/image-" + std::to_string (++imageCount) + "-" + image.card + "-adapter" +
                                     std::to_string (image.adapter) + ".bin";
            std::ofstream out (name, std::ios::binary);
            out.write (reinterpret_cast<const char*> (image.bytes.data()), (std::streamsize) image.bytes.size());
            requestLog << "IMAGE " << name << " prom=" << (int) image.prom << " size=" << image.bytes.size() << std::endl;
        };
    }

    if (usesDriver && ! driver.start())
    {
        std::cerr << "tyvo-devsim: cannot listen on " << driver.socketPath() << "\n";
        return 1;
    }

    if (! recordDir.empty() && ! networkUnits.empty())
        networkLog.open (recordDir + "/network.log", std::ios::app);
    std::vector<std::unique_ptr<sim::SimNetworkUnit>> units;
    sim::DnsSdAnnouncer announcer;
    bool announced = true;
    for (const auto& config : networkUnits)
    {
        auto unit = std::make_unique<sim::SimNetworkUnit> (config);
        if (networkLog.is_open())
            unit->onRecord = [&] (const std::string& line)
            {
                std::lock_guard<std::mutex> g (recordLock);
                networkLog << line << std::endl;
            };
        std::string error;
        if (! unit->start (error))
        {
            std::cerr << "tyvo-devsim: network unit " << config.name << ": " << error << "\n";
            return 1;
        }
        units.push_back (std::move (unit));
        announced = announced && announcer.announce (config.name, config.hostNumber, NetworkUnitPorts::kDevicePort, error);
        if (! error.empty())
            std::cerr << "tyvo-devsim: cannot announce " << config.name << ": " << error << "\n";
    }
    std::string announceError;
    if (! networkUnits.empty() && announced && ! announcer.waitUntilAnnounced (kAnnounceWaitMs, announceError))
        std::cerr << "tyvo-devsim: network units not announced: " << announceError << "\n";

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::cout << "ready" << std::endl;
    while (! stopRequested)
        ::usleep (20000);
    announcer.stop();
    for (auto& unit : units)
    {
        unit->stop();
        if (unit->refusedDatagrams() > 0)
            std::cerr << "tyvo-devsim: " << unit->config().name << " refused " << unit->refusedDatagrams() << " datagrams\n";
    }
    driver.stop();

    if (! recordDir.empty())
    {
        std::ofstream unitLog (recordDir + "/units.log");
        for (auto& [adapter, unit] : midiUnits)
        {
            const std::string where = "adapter" + std::to_string (adapter);
            for (const auto& message : unit->receivedLog())
                unitLog << "adapter " << adapter << ": " << message << "\n";
            recordUnit (recordDir, unitLog, where, *unit);
        }
        for (auto& unit : units)
        {
            recordUnit (recordDir, unitLog, unit->address(), *unit->unit());
            if (unit->module() != nullptr)
                recordUnit (recordDir, unitLog, unit->address() + "-module", *unit->module());
        }
    }
    return 0;
}
