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
// stdout means the sockets listen and the announcements are confirmed. SIGUSR1 lets every answer
// that a unit still holds back (late-read=REG@N:hold) go out now.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/network/NetworkUnitPorts.h"

#include "sim/driver/DriverScenario.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/scenario/ScenarioDevices.h"
#include "sim/scenario/ScenarioFile.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t releaseRequested = 0;
// The daemon confirms a name after probing the network for about a second.
constexpr int kAnnounceWaitMs = 10000;

void onSignal (int)
{
    stopRequested = 1;
}

void onRelease (int)
{
    releaseRequested = 1;
}

int usage()
{
    std::cerr << "usage: tyvo-devsim SCENARIO [--driver-dir DIR] [--record DIR]\n";
    return 2;
}

struct Arguments
{
    std::string scenarioPath;
    std::string driverDir;
    std::string recordDir; // empty: nothing is recorded
};

// False when the command line is not the one usage() shows.
bool parseArguments (int argc, char** argv, Arguments& args)
{
    const char* env = std::getenv ("TYVO_DRIVER_DIR");
    args.driverDir = (env != nullptr && *env != 0) ? env : "/run/tyvo";
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--driver-dir" && i + 1 < argc)
            args.driverDir = argv[++i];
        else if (arg == "--record" && i + 1 < argc)
            args.recordDir = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && args.scenarioPath.empty())
            args.scenarioPath = arg;
        else
            return false;
    }
    return ! args.scenarioPath.empty();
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

// One run of the simulated devices, phase by phase. A phase that returns false has said why on
// stderr, and the run ends there with status 1; whatever was started stops as the run is destroyed.
class DevSimRun
{
public:
    explicit DevSimRun (Arguments arguments) : args (std::move (arguments)) {}

    // Reads the scenario and builds the driver, its units and the network units' settings from it.
    bool loadScenario()
    {
        std::ifstream file (args.scenarioPath);
        if (! file)
        {
            std::cerr << "tyvo-devsim: cannot read " << args.scenarioPath << "\n";
            return false;
        }
        std::stringstream text;
        text << file.rdbuf();
        const auto lines = sim::parseScenario (text.str());

        ::mkdir (args.driverDir.c_str(), 0755);
        driver = std::make_unique<sim::SimulatedDriver> (args.driverDir, sim::driverDeviceNumber (lines));
        std::string error;
        if (! sim::applyScenario (*driver, lines, devices, error))
        {
            std::cerr << "tyvo-devsim: " << args.scenarioPath << " " << error << "\n";
            return false;
        }
        return true;
    }

    // With --record, the driver's requests and programmed images go to the record as they arrive.
    void recordDriver()
    {
        if (args.recordDir.empty())
            return;
        ::mkdir (args.recordDir.c_str(), 0755);
        requestLog.open (args.recordDir + "/requests.log", std::ios::app);
        driver->onRequest = [this] (const sim::SimRequest& r)
        {
            std::lock_guard<std::mutex> g (recordLock);
            requestLog << r.describe() << std::endl;
        };
        driver->onImage = [this] (const sim::SimImage& image)
        {
            std::lock_guard<std::mutex> g (recordLock);
            const std::string name = args.recordDir + "/image-" + std::to_string (++imageCount) + "-" + image.card + "-adapter" +
                                     std::to_string (image.adapter) + ".bin";
            std::ofstream out (name, std::ios::binary);
            out.write (reinterpret_cast<const char*> (image.bytes.data()), (std::streamsize) image.bytes.size());
            requestLog << "IMAGE " << name << " prom=" << (int) image.prom << " size=" << image.bytes.size() << std::endl;
        };
    }

    // The driver's socket listens only when the scenario has a driver line.
    bool startDriver()
    {
        if (devices.usesDriver && ! driver->start())
        {
            std::cerr << "tyvo-devsim: cannot listen on " << driver->socketPath() << "\n";
            return false;
        }
        return true;
    }

    // Serves every network unit and announces it; a unit that cannot be announced still serves.
    bool startNetworkUnits()
    {
        if (! args.recordDir.empty() && ! devices.networkUnits.empty())
            networkLog.open (args.recordDir + "/network.log", std::ios::app);
        bool announced = true;
        for (const auto& config : devices.networkUnits)
        {
            auto unit = std::make_unique<sim::SimNetworkUnit> (config);
            if (networkLog.is_open())
                unit->onRecord = [this] (const std::string& line)
                {
                    std::lock_guard<std::mutex> g (recordLock);
                    networkLog << line << std::endl;
                };
            std::string error;
            if (! unit->start (error))
            {
                std::cerr << "tyvo-devsim: network unit " << config.name << ": " << error << "\n";
                return false;
            }
            networkUnits.push_back (std::move (unit));
            announced = announced && announcer.announce (config.name, config.hostNumber, NetworkUnitPorts::kDevicePort, error);
            if (! error.empty())
                std::cerr << "tyvo-devsim: cannot announce " << config.name << ": " << error << "\n";
        }
        std::string announceError;
        if (! devices.networkUnits.empty() && announced && ! announcer.waitUntilAnnounced (kAnnounceWaitMs, announceError))
            std::cerr << "tyvo-devsim: network units not announced: " << announceError << "\n";
        return true;
    }

    // "ready", then serves until SIGINT or SIGTERM.
    void serveUntilSignalled()
    {
        std::signal (SIGINT, onSignal);
        std::signal (SIGTERM, onSignal);
        std::signal (SIGUSR1, onRelease);
        std::cout << "ready" << std::endl;
        while (! stopRequested)
        {
            if (releaseRequested)
            {
                releaseRequested = 0;
                releaseLateOutput();
            }
            ::usleep (20000);
        }
    }

    void releaseLateOutput()
    {
        for (auto& [adapter, unit] : devices.midiUnits)
            unit->releaseLateOutput();
        for (auto& unit : networkUnits)
            for (const auto& core : { unit->unit(), unit->module() })
                if (core != nullptr)
                    core->releaseLateOutput();
    }

    void shutDown()
    {
        announcer.stop();
        for (auto& unit : networkUnits)
        {
            unit->stop();
            if (unit->refusedDatagrams() > 0)
                std::cerr << "tyvo-devsim: " << unit->config().name << " refused " << unit->refusedDatagrams() << " datagrams\n";
        }
        driver->stop();
    }

    // With --record, units.log and the units' images, once every unit has stopped.
    void recordUnits()
    {
        if (args.recordDir.empty())
            return;
        std::ofstream unitLog (args.recordDir + "/units.log");
        for (auto& [adapter, unit] : devices.midiUnits)
        {
            const std::string where = "adapter" + std::to_string (adapter);
            for (const auto& message : unit->receivedLog())
                unitLog << "adapter " << adapter << ": " << message << "\n";
            recordUnit (args.recordDir, unitLog, where, *unit);
        }
        for (auto& unit : networkUnits)
        {
            recordUnit (args.recordDir, unitLog, unit->address(), *unit->unit());
            if (unit->module() != nullptr)
                recordUnit (args.recordDir, unitLog, unit->address() + "-module", *unit->module());
        }
    }

private:
    const Arguments args;
    // Declared before what writes to them, so that they outlive the driver's and the units' threads.
    std::mutex recordLock;
    std::ofstream requestLog, networkLog;
    int imageCount = 0;

    std::unique_ptr<sim::SimulatedDriver> driver;
    sim::ScenarioDevices devices;
    std::vector<std::unique_ptr<sim::SimNetworkUnit>> networkUnits;
    sim::DnsSdAnnouncer announcer;
};
} // namespace

int main (int argc, char** argv)
{
    // Every connection is served by a thread of its own; without this each of them may leave the
    // allocator a new 64 MiB arena, and a simulator that runs for days would keep growing.
    mallopt (M_ARENA_MAX, 1);

    Arguments args;
    if (! parseArguments (argc, argv, args))
        return usage();
    DevSimRun run (std::move (args));
    if (! run.loadScenario())
        return 1;
    run.recordDriver();
    if (! run.startDriver() || ! run.startNetworkUnits())
        return 1;
    run.serveUntilSignalled();
    run.shutDown();
    run.recordUnits();
    return 0;
}
