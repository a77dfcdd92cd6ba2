// Register protocol throughput: replies parsed per second, and a whole attach of a unit in Quenda
// mode (its full register map) against the simulated unit over the fake transport.

#include <benchmark/benchmark.h>

#include "device/unit/CMidiDevice.h"
#include "sim/unit/SimWire.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeUnitTransport.h"
#include "support/RegisterEngineProbe.h"

namespace
{
std::vector<uint8_t> replyOf (size_t values)
{
    const uint8_t identity[3] = { 0x00, 0x01, 0x54 };
    std::vector<uint8_t> v (values);
    for (size_t i = 0; i < values; ++i)
        v[i] = (uint8_t) (i * 13);
    return sim::encodeReply (1024, v, true, identity);
}

void ParseReply (benchmark::State& state)
{
    const auto reply = replyOf ((size_t) state.range (0));
    RegisterEngineProbe unit;
    for (auto _ : state)
        unit.ParseReply (reply.data(), (int) reply.size());
    state.SetItemsProcessed (state.iterations());
    state.SetBytesProcessed (state.iterations() * (int64_t) reply.size());
}
BENCHMARK (ParseReply)->Arg (1)->Arg (128)->Arg (1024);

// Replies that arrive in small chunks, split into messages by the receive path.
void PollServiceChunked (benchmark::State& state)
{
    const auto reply = replyOf (64);
    FakeUnitTransport transport;
    RegisterEngineProbe unit;
    unit.bind (&transport, transport.addConnection (nullptr));
    transport.at (0).chunks.clear();
    for (auto _ : state)
    {
        transport.inject (0, reply);
        transport.setChunks (0, std::vector<int> (8, 12));
        while (! transport.at (0).pending.empty())
            unit.PollService();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (PollServiceChunked);

void AttachQuendaMode (benchmark::State& state)
{
    sim::SimUnit simUnit (sim::orelleInQuendaMode());
    FakeUnitTransport transport (1);
    transport.addConnection (&simUnit);
    for (auto _ : state)
    {
        CMidiDevice unit;
        if (! unit.Attach (&transport, 0))
            state.SkipWithError ("attach failed");
        simUnit.clearLog();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (AttachQuendaMode)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
