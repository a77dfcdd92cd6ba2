// Discovery and Attach of 16 simulated network units through the real discovery kit and a private
// DNS-SD daemon: run it inside the private network,
//   PYTHONPATH=pytools python3 -m tyvo_harness.private_network --dns-sd -- build/bench/bench_network_discovery
// Side by side with the design's own waits: discovery browses for 1 s and then waits for each
// device's address (at most 1 s each), so its floor is 1 s and its ceiling 17 s; the counters split
// the measured time into that browse second and the resolves. Datagrams per unit are set against
// the minimum, one per distinct request that Attach makes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/transport/CMidiDante.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/network/SimNetworkUnit.h"

namespace
{
constexpr int kUnits = 16;
constexpr double kBrowseSeconds = 1.0;
constexpr double kResolveCeilingSeconds = 1.0;

struct Requests
{
    std::mutex lock;
    size_t datagrams = 0;
    std::set<std::string> distinct;
};

struct AnnouncedUnits
{
    std::vector<std::unique_ptr<sim::SimNetworkUnit>> units;
    std::vector<std::unique_ptr<Requests>> requests;
    sim::DnsSdAnnouncer announcer;
    std::string error;

    AnnouncedUnits()
    {
        for (int i = 0; i < kUnits; ++i)
        {
            sim::SimNetworkUnitConfig config;
            config.hostNumber = (uint8_t) (2 + i);
            config.name = "Bench-Unit-" + std::to_string (10 + i);
            sim::profileNamed (i % 2 == 0 ? "orelle16-ext" : "vanto-pcb3-fw7", config.profile);
            config.profile = sim::withModule (config.profile, sim::module::Dante, 4, 5, 1);
            auto unit = std::make_unique<sim::SimNetworkUnit> (config);
            auto* counter = requests.emplace_back (std::make_unique<Requests>()).get();
            unit->onRecord = [counter] (const std::string& line)
            {
                std::lock_guard<std::mutex> g (counter->lock);
                ++counter->datagrams;
                counter->distinct.insert (line);
            };
            if (! unit->start (error) || ! announcer.announce (config.name, config.hostNumber, CMidiDante::kDevicePort, error))
                return;
            units.push_back (std::move (unit));
        }
        announcer.waitUntilAnnounced (15000, error);
    }
};

void BM_DiscoverAndAttach16 (benchmark::State& state)
{
    static AnnouncedUnits announced;
    if (! announced.error.empty())
    {
        state.SkipWithError (("no announced units (run inside tyvo_harness.private_network --dns-sd): " + announced.error).c_str());
        return;
    }
    double discovery = 0, attach = 0, datagrams = 0, minimum = 0;
    for (auto _ : state)
    {
        for (auto& r : announced.requests)
        {
            std::lock_guard<std::mutex> g (r->lock);
            r->datagrams = 0;
            r->distinct.clear();
        }
        auto start = std::chrono::steady_clock::now();
        CMidiDante transport;
        const uint16_t found = transport.GetNumberOfConnections();
        auto middle = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<CMidiDevice>> units;
        for (uint16_t i = 0; i < found; ++i)
        {
            auto unit = std::make_unique<CMidiDevice>();
            if (unit->Attach (&transport, i))
                units.push_back (std::move (unit));
        }
        auto end = std::chrono::steady_clock::now();
        if (found != kUnits || units.size() != (size_t) kUnits)
        {
            state.SkipWithError (("found " + std::to_string (found) + ", attached " + std::to_string (units.size())).c_str());
            return;
        }
        discovery += std::chrono::duration<double> (middle - start).count();
        attach += std::chrono::duration<double> (end - middle).count();
        // Counted before the units go: their destructors write to the units as well.
        for (auto& r : announced.requests)
        {
            std::lock_guard<std::mutex> g (r->lock);
            datagrams += (double) r->datagrams;
            minimum += (double) r->distinct.size();
        }
        units.clear();
    }
    const double n = (double) state.iterations();
    state.counters["discovery_s"] = discovery / n;
    state.counters["design_browse_s"] = kBrowseSeconds;
    state.counters["resolves_s"] = discovery / n - kBrowseSeconds;
    state.counters["design_resolve_ceiling_s"] = kUnits * kResolveCeilingSeconds;
    state.counters["attach_s"] = attach / n;
    state.counters["datagrams_per_unit"] = datagrams / n / kUnits;
    state.counters["minimum_datagrams_per_unit"] = minimum / n / kUnits;
}
BENCHMARK (BM_DiscoverAndAttach16)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
