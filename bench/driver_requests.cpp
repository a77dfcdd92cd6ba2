// One driver request against the simulated driver, beside the bare round trip of the same bytes on
// the same socket (one send, the answer read whole): what DeviceIoControl costs over the exchange
// itself. A control read (20 bytes each way) and a MIDI read (2056 bytes each way).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "device/mixer/CMixerAPI.h"
#include "device/mixer/MixerRequests.h"
#include "sim/driver/SimulatedDriver.h"
#include "support/TempFolder.h"

namespace
{
struct SimulatedCard
{
    SimulatedCard()
    {
        sim::SimAdapterConfig c;
        c.deviceId = 0x3114;
        driver.setAdapter (0, c);
        driver.start();
    }

    TempFolder folder;
    ScopedEnv driverDir{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
};

SimulatedCard& card()
{
    static SimulatedCard instance;
    return instance;
}

// A figure for requests the driver would refuse would measure nothing.
void skipOnMalformed (benchmark::State& state)
{
    const auto malformed = card().driver.malformedRequests();
    if (! malformed.empty())
        state.SkipWithError (malformed.front().describe().c_str());
}

void BM_ControlRequest (benchmark::State& state)
{
    card();
    CMixerAPI mixer;
    if (mixer.Open() != 0)
        return state.SkipWithError ("no driver");
    uint32_t value = 0;
    for (auto _ : state)
        mixer.GetControl (0, MIXER_CONTROL_DRIVER_VERSION, 0, &value);
    benchmark::DoNotOptimize (value);
    skipOnMalformed (state);
}
BENCHMARK (BM_ControlRequest)->UseRealTime();

void BM_MidiReadRequest (benchmark::State& state)
{
    card();
    CMixerAPI mixer;
    if (mixer.Open() != 0 || mixer.MIDIOpen (0) != 0)
        return state.SkipWithError ("no driver");
    uint8_t buffer[MIDI_TRANSFER_CAPACITY];
    uint32_t received = 0;
    for (auto _ : state)
        mixer.MIDIRead (0, buffer, sizeof buffer, &received);
    mixer.MIDIClose (0);
    benchmark::DoNotOptimize (received);
    skipOnMalformed (state);
}
BENCHMARK (BM_MidiReadRequest)->UseRealTime();

// The request's bytes on the wire (header, then the record), sent at once; the answer (8 bytes and
// the record) read with a blocking receive that waits for all of it.
void roundTrips (benchmark::State& state, uint32_t code, const void* record, uint32_t size)
{
    card();
    const std::string path = card().folder.path + "/TDMixer0";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
    {
        if (fd >= 0)
            ::close (fd);
        return state.SkipWithError ("no driver");
    }
    std::vector<uint8_t> request (12 + size);
    const uint32_t header[3] = { code, size, size }; // this machine is little-endian, as the wire
    std::memcpy (request.data(), header, sizeof header);
    std::memcpy (request.data() + 12, record, size);
    std::vector<uint8_t> answer (8 + size);
    for (auto _ : state)
    {
        if (::send (fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t) request.size() ||
            ::recv (fd, answer.data(), answer.size(), MSG_WAITALL) != (ssize_t) answer.size())
        {
            state.SkipWithError ("the exchange broke off");
            break;
        }
    }
    ::close (fd);
    skipOnMalformed (state);
}

void BM_ControlRoundTrip (benchmark::State& state)
{
    MixerControlRequest r{};
    r.wAdapter = 0;
    r.wConst30 = 0x30;
    r.wConst33 = 0x33;
    r.wControl = MIXER_CONTROL_DRIVER_VERSION;
    r.dwValueSize = 4;
    roundTrips (state, IOCTL_MIXER_GET_CONTROL, &r, sizeof r);
}
BENCHMARK (BM_ControlRoundTrip)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
