// A PCI Express programming run of a 4 MiB image through the driver stand-in, against the simulated
// driver with its timeline at zero delay: the cost of the requests themselves, per run and per
// request, and the cost of the one request the wait repeats (a MISTAT read).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/PcieRoutineRun.h"
#include "sim/driver/SimulatedDriver.h"
#include "support/TempFolder.h"

namespace
{
// A DX16e card in slot 0 of a simulated driver that programs at once, and a client opened on it.
struct InstantCard
{
    InstantCard()
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x0028;
        driver.setAdapter (0, card);
        sim::SimPcieTimeline instant;
        instant.eraseMs = instant.stepMs = instant.verifyMs = 0;
        driver.setPcieTimeline (instant);
        ready = driver.start() && mixer.Open() == 0;
    }
    ~InstantCard()
    {
        mixer.CloseMixerDevice();
        driver.stop();
    }

    TempFolder folder;
    ScopedEnv driverDir{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
    CMixerAPI mixer;
    bool ready = false;
};

void PcieProgrammingRun (benchmark::State& state)
{
    InstantCard card;
    if (! card.ready)
    {
        state.SkipWithError ("the simulated driver did not open");
        return;
    }

    std::vector<uint8_t> image ((size_t) state.range (0));
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7);

    DeviceRecord row;
    bench::preparePcieRow (row, card.mixer, image);

    int64_t requests = 0;
    for (auto _ : state)
    {
        if (! bench::runPcieRoutine (row))
        {
            state.SkipWithError ("the run did not complete");
            break;
        }

        state.PauseTiming();
        requests += (int64_t) card.driver.requests().size();
        card.driver.clearRequests();
        card.driver.clearImages(); // a copy of every image would fill the memory
        state.ResumeTiming();
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) image.size());
    state.counters["requests_per_run"] = benchmark::Counter ((double) requests, benchmark::Counter::kAvgIterations);
    state.counters["time_per_request"] = benchmark::Counter ((double) requests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (PcieProgrammingRun)->Arg (4 * 1024 * 1024)->Unit (benchmark::kMillisecond)->UseRealTime();

void MistatRead (benchmark::State& state)
{
    InstantCard card;
    if (! card.ready)
    {
        state.SkipWithError ("the simulated driver did not open");
        return;
    }

    uint32_t mistat = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (card.mixer.GetControl (0, MISTAT, 0, &mistat));
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (MistatRead)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
