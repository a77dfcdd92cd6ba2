// tyvo-devsim SCENARIO [--driver-dir DIR] [--record DIR]
//
// Runs the simulated devices a scenario file describes until SIGINT or SIGTERM. The driver serves
// DIR/TDMixer<n> (default $TYVO_DRIVER_DIR, else /run/tyvo). With --record, every request the
// driver receives is appended to DIR/requests.log as it arrives and every programmed image is
// written to DIR/image-<count>-<card>-adapter<n>.bin; at the end, DIR/units.log lists every message
// the simulated units received ("adapter 2: read 1-31"). "ready" on stdout means the sockets listen.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "sim/driver/DriverScenario.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/driver/UnitScenario.h"
#include "sim/scenario/ScenarioFile.h"
#include "sim/unit/SimUnit.h"

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void onSignal (int) { stopRequested = 1; }

int usage()
{
    std::cerr << "usage: tyvo-devsim SCENARIO [--driver-dir DIR] [--record DIR]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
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
    std::vector<std::pair<int, std::shared_ptr<sim::SimUnit>>> units;
    for (const auto& line : lines)
    {
        std::string error;
        if (line.keyword == "unit")
        {
            std::shared_ptr<sim::SimUnit> unit;
            int adapter = 0;
            if (sim::applyUnitLine (driver, line, unit, adapter, error))
                units.emplace_back (adapter, unit);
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
    std::ofstream requestLog;
    int imageCount = 0;
    if (! recordDir.empty())
    {
        ::mkdir (recordDir.c_str(), 0755);
        requestLog.open (recordDir + "/requests.log", std::ios::app);
        driver.onRequest = [&] (const sim::SimRequest& r) {
            std::lock_guard<std::mutex> g (recordLock);
            requestLog << r.describe() << std::endl;
        };
        driver.onImage = [&] (const sim::SimImage& image) {
            std::lock_guard<std::mutex> g (recordLock);
            const std::string name = recordDir + "/image-" + std::to_string (++imageCount) + "-" + image.card
                                     + "-adapter" + std::to_string (image.adapter) + ".bin";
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

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::cout << "ready" << std::endl;
    while (! stopRequested)
        ::usleep (20000);
    driver.stop();

    if (! recordDir.empty())
    {
        std::ofstream unitLog (recordDir + "/units.log");
        for (auto& [adapter, unit] : units)
            for (const auto& message : unit->receivedLog())
                unitLog << "adapter " << adapter << ": " << message << "\n";
    }
    return 0;
}
