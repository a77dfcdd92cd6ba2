// One Vanto's Attach (long-addressing map: five register reads and one write) through a Thunderbolt
// host card's MIDI port against the simulated driver, beside its floor: the same reads, each as one
// write request and one read request that brings back the whole reply, which no transport can beat.
// Counters per Attach: driver requests, bytes written and bytes read.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "device/mixer/CMixerAPI.h"
#include "device/sysex/SysExMessages.h"
#include "device/transport/CMidiHal.h"
#include "device/unit/CMidiDevice.h"
#include "sim/driver/SimUnitPeer.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/TempFolder.h"

namespace
{
struct SimulatedVanto
{
    SimulatedVanto()
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x3114;
        driver.setAdapter (0, card);
        driver.attachMidiPeer (0, std::make_shared<sim::SimUnitPeer> (std::make_shared<sim::SimUnit> (sim::vanto (4, 5))));
        driver.start();
    }

    TempFolder folder;
    ScopedEnv driverDir{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
};

SimulatedVanto& vanto()
{
    static SimulatedVanto v;
    return v;
}

void count (benchmark::State& state, int attaches)
{
    double requests = 0, written = 0, read = 0;
    for (const auto& r : vanto().driver.requests())
    {
        if (r.request != "MIDI_WRITE" && r.request != "MIDI_READ")
            continue;
        ++requests;
        (r.request == "MIDI_WRITE" ? written : read) += r.value;
    }
    state.counters["requests"] = requests / attaches;
    state.counters["bytes_written"] = written / attaches;
    state.counters["bytes_read"] = read / attaches;
}

void BM_AttachOverDriverPort (benchmark::State& state)
{
    vanto();
    CMidiHal hal ({});
    hal.Start (0);
    int attaches = 0;
    vanto().driver.clearRequests();
    // Units go after the loop: their destructors' write and close are not part of Attach.
    std::vector<std::unique_ptr<CMidiDevice>> units;
    for (auto _ : state)
    {
        units.push_back (std::make_unique<CMidiDevice>());
        if (! units.back()->Attach (&hal, 0))
            state.SkipWithError ("the unit did not answer");
        ++attaches;
    }
    count (state, attaches);
    units.clear();
}

// The reads Attach makes of a Vanto with long addressing, and the write of register 27.
void BM_RoundTripFloor (benchmark::State& state)
{
    vanto();
    CMixerAPI mixer;
    mixer.Open();
    mixer.MIDIOpen (0);
    struct Read
    {
        uint16_t first, last;
    };
    const Read reads[] = { { 1, 31 }, { 32, 127 }, { 256, 511 }, { 512, 575 }, { 1024, 2047 } };
    std::vector<uint8_t> reply (2048);
    int attaches = 0;
    vanto().driver.clearRequests();
    for (auto _ : state)
    {
        uint8_t message[sysex::kLongReadLength];
        mixer.MIDIWrite (0, message, (uint32_t) sysex::buildShort (message, sysex::kCommandWrite, 27, 0, 0));
        for (const auto& r : reads)
        {
            const int n = r.first < 256
                              ? sysex::buildShort (message, sysex::kCommandRead, (uint8_t) r.first, (uint8_t) (r.last - r.first), 0)
                              : sysex::buildLongRead (message, r.first, (uint16_t) (r.last - r.first));
            mixer.MIDIWrite (0, message, (uint32_t) n);
            uint32_t got = 0;
            mixer.MIDIRead (0, reply.data(), (uint32_t) reply.size(), &got);
            if (got == 0)
                state.SkipWithError ("no reply in one read");
        }
        ++attaches;
    }
    count (state, attaches);
    mixer.MIDIClose (0);
}
} // namespace

BENCHMARK (BM_AttachOverDriverPort)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoundTripFloor)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
