// Driver requests against the simulated driver: the requests of a card scan of 8 adapters, and a
// PCI Express programming run of a 4 MiB image with the card's timeline at zero delay.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "device/mixer/CMixerAPI.h"
#include "sim/driver/SimulatedDriver.h"
#include "support/TempFolder.h"

namespace
{
struct SimulatedCards
{
    SimulatedCards()
    {
        driver.setDriverVersion (0x03000100);
        const uint16_t ids[] = { 0x28, 0x29, 0x30, 0x33, 0x34, 0x28, 0x33, 0x14 };
        for (int a = 0; a < 8; ++a)
        {
            sim::SimAdapterConfig c;
            c.deviceId = ids[a];
            c.serial = (uint32_t) ids[a] << 24 | (uint32_t) (0x100000 + a);
            c.firmware = 0x0506;
            c.firmwareDate = 0x8325;
            c.pcb = 2;
            driver.setAdapter (a, c);
        }
        driver.setPcieTimeline ({ 0, 0, 0, -1, -1 });
        driver.start();
    }

    TempFolder folder;
    ScopedEnv driverDir{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
};

SimulatedCards& cards()
{
    static SimulatedCards instance;
    return instance;
}

// A figure for requests the driver would refuse would measure nothing.
void skipOnMalformed (benchmark::State& state)
{
    const auto malformed = cards().driver.malformedRequests();
    if (! malformed.empty())
        state.SkipWithError (malformed.front().describe().c_str());
}

// What the card scan asks: open, driver version, then per adapter its name, its ID and five controls.
void BM_CardScanRequests (benchmark::State& state)
{
    cards();
    CMixerAPI mixer;
    int64_t requests = 0;
    for (auto _ : state)
    {
        if (mixer.Open() != 0)
        {
            state.SkipWithError ("no driver");
            return;
        }
        uint32_t value = 0;
        mixer.GetControl (0, MIXER_CONTROL_DRIVER_VERSION, 0, &value);
        ++requests;
        for (uint16_t a = 0; a < 8; ++a)
        {
            char name[80];
            mixer.GetAdapterName (a, name);
            mixer.GetAdapterDeviceId (a);
            for (uint16_t control : std::initializer_list<uint16_t>{ 244, 242, 243, 241, 218 })
                mixer.GetControl (a, control, 0, &value);
            requests += 7;
        }
        benchmark::DoNotOptimize (value);
        state.PauseTiming();
        cards().driver.clearRequests();
        state.ResumeTiming();
    }
    skipOnMalformed (state);
    state.counters["requests"] = benchmark::Counter ((double) requests);
    state.counters["per_request"] = benchmark::Counter ((double) requests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_CardScanRequests)->Unit (benchmark::kMillisecond);

// Start with the image, MISTAT until done, end.
void BM_PcieProgrammingRun (benchmark::State& state)
{
    cards();
    CMixerAPI mixer;
    if (mixer.Open() != 0)
    {
        state.SkipWithError ("no driver");
        return;
    }
    std::vector<uint8_t> image (4u << 20);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 31);

    int64_t requests = 0;
    for (auto _ : state)
    {
        if (mixer.SendProgramRequest (true, 0, 1, image.data(), (uint32_t) image.size()) != 0)
        {
            state.SkipWithError ("start refused");
            return;
        }
        uint32_t mistat = 0;
        do
        {
            mixer.GetControl (0, MISTAT, 0, &mistat);
            ++requests;
        } while ((mistat & 0x1F00) != 0x1C00);
        mixer.SendProgramRequest (false, 0, 0, nullptr, 0);
        requests += 2;

        // The simulator keeps every image and request; not part of the run.
        state.PauseTiming();
        cards().driver.clearImages();
        cards().driver.clearRequests();
        state.ResumeTiming();
    }
    skipOnMalformed (state);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) image.size());
    state.counters["requests"] = benchmark::Counter ((double) requests);
    state.counters["per_request"] = benchmark::Counter ((double) requests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PcieProgrammingRun)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
