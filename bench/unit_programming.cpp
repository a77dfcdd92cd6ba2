// A 1 MiB image programmed into a simulated unit with zero delays (no erase time, no reply delay,
// no self-programming steps), through the real unit object and programming thread on the real clock:
// over UDP to a network unit (run it inside the private network,
//   PYTHONPATH=pytools python3 -m tyvo_harness.private_network --dns-sd -- build/bench/bench_unit_programming),
// through a card's MIDI port on the simulated driver, and, as the floor without any transport, over
// the in-process fake transport. Side by side with
// the protocol's minimum: the block messages (152 bytes each) and, for an erase model, the
// read-back replies (155 bytes each); and with the routine's own budget per exchange, one
// request-and-acknowledgement plus at most 1 ms of sleep.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/transport/CMidiDante.h"
#include "device/transport/CMidiHal.h"
#include "device/unit/CMidiDevice.h"
#include "sim/network/DnsSdAnnouncer.h"
#include "sim/driver/SimUnitPeer.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/network/SimNetworkUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"
#include "support/FakeUnitTransport.h"
#include "support/ForwardingTransport.h"
#include "support/TempFolder.h"

namespace
{
// With 128-byte blocks this image is 1048576 / 128 = 8192 blocks, the divisor of every per-block
// counter below.
constexpr uint32_t kImageBytes = 1024 * 1024;
constexpr double kBlockMessage = 152;
constexpr double kReadBackReply = 155;

// Counts what crosses the transport in each direction.
class CountingTransport final : public ForwardingTransport
{
public:
    using ForwardingTransport::ForwardingTransport;
    // Counts the bytes handed to the inner transport, whether or not its write then succeeds.
    bool Write (uint16_t c, const uint8_t* d, int n) override
    {
        out += (uint64_t) n;
        return inner.Write (c, d, n);
    }
    // Counts only the bytes the inner read reports in got, so a read that finds nothing adds zero.
    bool Read (uint16_t c, uint8_t* b, int m, int* got) override
    {
        const bool ok = inner.Read (c, b, m, got);
        in += (uint64_t) *got;
        return ok;
    }

    // programOnce zeroes both counts after Attach, so they hold the programming run's traffic
    // alone.
    uint64_t out = 0, in = 0;
};

// Zeroes the erase time and the step time of the simulated unit's programming; every other fault
// setting keeps its default.
sim::ProgrammingFaults noDelays()
{
    sim::ProgrammingFaults f;
    f.eraseMs = 0;
    f.stepMs = 0;
    return f;
}

// One run of the image into the unit; the counters say what it cost.
void programOnce (benchmark::State& state, CMidiInterface& transport, uint8_t deviceId, bool eraseModel)
{
    std::vector<uint8_t> image (kImageBytes);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 131 + (i >> 9));
    const double blocks = kImageBytes / 128.0;

    double wallMs = 0, out = 0, in = 0;
    for (auto _ : state)
    {
        // A fresh counting wrapper and unit each iteration: Attach runs every time, and its
        // register traffic is discarded at the reset below.
        CountingTransport counting (transport);
        CMidiDevice unit;
        if (! unit.Attach (&counting, 0))
        {
            state.SkipWithError ("the unit did not answer");
            return;
        }
        counting.out = counting.in = 0;
        DeviceRecord row;
        row.kind = transport.GetType();
        row.unit = &unit;
        row.deviceId = deviceId;
        row.imageData = image.data();
        row.imageSize = kImageBytes;
        // The unit is put in its programming state before the thread is created.
        unit.SetState (CSysExRegisters::STATE_PROGRAMMING);

        const auto start = std::chrono::steady_clock::now();
        ProgrammingThread thread (&row);
        // Waits with no timeout, so a programming thread that never ends hangs the benchmark.
        thread.waitForThreadToExit (-1);
        wallMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        // An erase model must reach COMPLETE; a self-programming model passes while its status
        // still reads PROGRAMMING.
        const int32_t expected = eraseModel ? PROGRAMSTATUS_COMPLETE : PROGRAMSTATUS_PROGRAMMING;
        if (thread.m_nStatus.load() != expected)
        {
            state.SkipWithError ("the run failed");
            return;
        }
        out += (double) counting.out;
        in += (double) counting.in;
    }
    const double runs = (double) state.iterations();
    // The floor in bytes: erase model 8192 * (152 + 155) = 2514944, self-programming 8192 * 152 =
    // 1245184.
    const double minimum = blocks * (kBlockMessage + (eraseModel ? kReadBackReply : 0));
    // An erase model has two exchanges per block (write and read-back), so 16384 per run; a
    // self-programming model has 8192.
    const double exchanges = blocks * (eraseModel ? 2 : 1);
    state.counters["wire_bytes"] = (out + in) / runs;
    state.counters["min_bytes"] = minimum;
    // 1.0 would mean nothing crossed the transport beyond the protocol's minimum; attach-free
    // traffic only, since the counts were reset after Attach.
    state.counters["wire_per_min"] = (out + in) / runs / minimum;
    state.counters["ms_per_block"] = wallMs / runs / blocks;
    // To set against the routine's budget of one request-and-acknowledgement plus at most 1 ms of
    // sleep per exchange.
    state.counters["ms_per_exchange"] = wallMs / runs / exchanges;
}

struct NetworkUnits
{
    std::unique_ptr<sim::SimNetworkUnit> orelle, vanto;
    sim::DnsSdAnnouncer announcer;
    std::unique_ptr<CMidiDante> transport;
    std::string error;

    // The lambda writes into the shared error and returns an empty pointer when the unit fails to
    // start or to be announced, so error names the first failure.
    NetworkUnits()
    {
        auto start = [this] (uint8_t host, const char* name, const sim::UnitProfile& profile)
        {
            sim::SimNetworkUnitConfig config;
            config.hostNumber = host;
            config.name = name;
            config.profile = profile;
            auto unit = std::make_unique<sim::SimNetworkUnit> (config);
            unit->unit()->programming()->setFaults (noDelays());
            if (! unit->start (error) || ! announcer.announce (name, host, CMidiDante::kDevicePort, error))
                return std::unique_ptr<sim::SimNetworkUnit>{};
            return unit;
        };
        // Connections come in name order: the Orelle is 0, the Vanto 1.
        orelle = start (7, "Bench-A-Orelle", sim::orelle16());
        vanto = start (8, "Bench-B-Vanto", sim::vanto (4, 7));
        // If a unit failed or the announcement did not complete within 15000 ms, transport stays
        // null and every Udp benchmark skips with the error.
        if (orelle == nullptr || vanto == nullptr || ! announcer.waitUntilAnnounced (15000, error))
            return;
        transport = std::make_unique<CMidiDante>();
        // Both units must be found, or the fixed indices 0 and 1 used by the Udp benchmarks would
        // not hold.
        if (transport->GetNumberOfConnections() != 2)
            error = "discovery did not find both units";
    }
};

// A transport that hands one fixed connection on as connection 0.
class ConnectionOf final : public CMidiInterface
{
public:
    // Every call ignores the index it is given and uses the stored connection, and the count is
    // always 1, so Attach on connection 0 reaches the chosen unit.
    ConnectionOf (CMidiInterface& t, uint16_t c) : inner (t), connection (c) {}
    // Name filters and exclusions are dropped; the connection is already chosen.
    void SetNameFilter (const char*) override {}
    void AddExclusion (const char*) override {}
    uint16_t GetNumberOfConnections() override
    {
        return 1;
    }
    bool GetName (uint16_t, char* b, int n) override
    {
        return inner.GetName (connection, b, n);
    }
    uint8_t GetType() override
    {
        return inner.GetType();
    }
    bool SetAltPort (uint16_t, bool on) override
    {
        return inner.SetAltPort (connection, on);
    }
    bool IsOpen (uint16_t) override
    {
        return inner.IsOpen (connection);
    }
    bool Start (uint16_t) override
    {
        return inner.Start (connection);
    }
    bool Close (uint16_t) override
    {
        return inner.Close (connection);
    }
    bool Write (uint16_t, const uint8_t* d, int n) override
    {
        return inner.Write (connection, d, n);
    }
    bool Read (uint16_t, uint8_t* b, int m, int* got) override
    {
        return inner.Read (connection, b, m, got);
    }
    std::string GetRemoteTarget (uint16_t) override
    {
        return inner.GetRemoteTarget (connection);
    }

private:
    CMidiInterface& inner;
    uint16_t connection;
};

NetworkUnits& network()
{
    // Built on the first Udp benchmark and kept until the process exits, so both network units,
    // their announcement and the discovery are shared by the two Udp runs.
    static NetworkUnits units;
    return units;
}

void Udp (benchmark::State& state, uint16_t connection, uint8_t deviceId, bool eraseModel)
{
    auto& n = network();
    if (! n.error.empty() || n.transport == nullptr)
    {
        state.SkipWithError (("no network units (run inside tyvo_harness.private_network --dns-sd): " + n.error).c_str());
        return;
    }
    // Wraps the shared transport anew for each benchmark; the transport itself stays open between
    // them.
    ConnectionOf one (*n.transport, connection);
    programOnce (state, one, deviceId, eraseModel);
}

void Fake (benchmark::State& state, const sim::UnitProfile& profile, uint8_t deviceId, bool eraseModel)
{
    // A unit of its own per benchmark, so each run starts from a freshly built unit.
    sim::SimUnit simUnit (profile);
    simUnit.programming()->setFaults (noDelays());
    FakeUnitTransport transport (TRANSPORT_NETWORK);
    transport.addConnection (&simUnit);
    programOnce (state, transport, deviceId, eraseModel);
}

void DriverMidi (benchmark::State& state, const sim::UnitProfile& profile, uint8_t deviceId, bool eraseModel)
{
    auto simUnit = std::make_shared<sim::SimUnit> (profile);
    simUnit->programming()->setFaults (noDelays());
    // The folder and environment variable must exist before the driver is built on that path, and
    // all of them stay alive until programOnce returns.
    TempFolder folder;
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
    sim::SimAdapterConfig card;
    card.deviceId = 0x3114;
    driver.setAdapter (0, card);
    // The unit answers on adapter 0's MIDI port; the Hal transport below is created only after the
    // driver has started.
    driver.attachMidiPeer (0, std::make_shared<sim::SimUnitPeer> (simUnit));
    driver.start();
    CMidiHal transport ({});
    programOnce (state, transport, deviceId, eraseModel);
}

void UdpEraseModel (benchmark::State& s)
{
    // Connection 0 is the Orelle 16, an erase model; connection 1 below is the Vanto.
    Udp (s, 0, ORELLE16_DEVICE_ID, true);
}
void UdpSelfProgramming (benchmark::State& s)
{
    Udp (s, 1, 49, false);
}
void DriverMidiEraseModel (benchmark::State& s)
{
    DriverMidi (s, sim::orelle16(), ORELLE16_DEVICE_ID, true);
}
void DriverMidiSelfProgramming (benchmark::State& s)
{
    DriverMidi (s, sim::vanto (4, 7), 49, false);
}
void FakeEraseModel (benchmark::State& s)
{
    Fake (s, sim::orelle16(), ORELLE16_DEVICE_ID, true);
}
void FakeSelfProgramming (benchmark::State& s)
{
    Fake (s, sim::vanto (4, 7), 49, false);
}
} // namespace

// One iteration each: a run programs the whole image once, and real time is measured because the
// work runs on the programming thread while this thread only waits.
BENCHMARK (UdpEraseModel)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (UdpSelfProgramming)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (DriverMidiEraseModel)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (DriverMidiSelfProgramming)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (FakeEraseModel)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (FakeSelfProgramming)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK_MAIN();
