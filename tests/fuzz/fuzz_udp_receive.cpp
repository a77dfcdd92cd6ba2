// Feeds arbitrary datagrams through the network transport's receive path (Service on the real local
// port, on loopback in a network namespace of its own) from the first unit, a second unit and a
// stranger, and checks what came out against a model of the rules: a unit's datagrams of 1 to 4096
// bytes reach its own queue whole and in order, a stranger's reach nothing, an oversize datagram
// from a unit reaches nothing and is counted in the one error line of its Service call, and a
// stranger's never is.
//
// Input: records, each a byte (sender = value % 3; bit 2: oversize, padded past the receive buffer)
// and a length byte, then that many payload bytes (the last record takes what is left). At most
// kMaxRecords records count.
//
// Needs root for its network namespace, as the network tests do.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/ProcessGlobals.h"
#include "device/transport/CMidiDante.h"
#include "fuzz/FuzzerEntryPoints.h"
#include "support/FakeClock.h"
#include "support/PrivateNetwork.h"
#include "support/ScriptedKit.h"
#include "unit/network/UdpPeer.h"

namespace
{
constexpr const char* kLocalHost = "127.0.0.1";
constexpr int kMaxRecords = 16;
constexpr int kSenders = 3; // the first unit, the second unit, a stranger
const char* const kAddresses[kSenders] = { "127.0.0.2", "127.0.0.3", "127.0.0.9" };

// Sums the counts of the receive error lines and notes any other line.
class CountingLogger final : public juce::FileLogger
{
public:
    explicit CountingLogger (const juce::File& file) : juce::FileLogger (file, {}) {}

    void logMessage (const juce::String& line) override
    {
        const int n = line.fromLastOccurrenceOf ("[", false, false).getIntValue();
        if (n > 0 && line == juce::String (CMidiDante::ReceiveErrorLine (n)))
        {
            ++errorLines;
            errorsCounted += n;
        }
        else
            ++otherLines;
    }

    int errorLines = 0;
    int errorsCounted = 0;
    int otherLines = 0;
};

struct Network
{
    CMidiDante transport;
    std::vector<std::unique_ptr<UdpPeer>> senders;
    CountingLogger* log = nullptr;
};

Network* network = nullptr;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "fuzz_udp_receive: %s\n", what);
    std::abort();
}

void setUp()
{
    std::string error;
    if (! enterPrivateNetwork (error))
        fail (error.c_str());
    network = new Network();
    resetKitScript();
    kitScript().nodes = { { 100, "Unit A", DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_ADDED },
                          { 100, "Unit B", DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_ADDED } };
    kitScript().addresses["Unit A"] = { 10, { ipv4 (kAddresses[0]) } };
    kitScript().addresses["Unit B"] = { 10, { ipv4 (kAddresses[1]) } };
    {
        FakeClock clock; // the browse second passes at once
        if (network->transport.GetNumberOfConnections() != 2)
            fail ("discovery did not find the two units");
    }
    if (! network->transport.Start (0) || ! network->transport.Start (1))
        fail ("the connections did not start");
    for (const char* address : kAddresses)
    {
        network->senders.push_back (std::make_unique<UdpPeer> (address, CMidiDante::kDevicePort));
        if (! network->senders.back()->isBound())
            fail ("a sender could not bind its address");
    }
    const juce::File file = juce::File::createTempFile ("fuzz-udp-log");
    auto logger = std::make_unique<CountingLogger> (file);
    file.deleteFile(); // the logger keeps its lines in counts only
    network->log = logger.get();
    g_pFileLogger = std::move (logger);
    // Before the framework counts its objects at exit.
    std::atexit ([] { g_pFileLogger.reset(); });
}

// Whatever each connection's queue holds now, appended; reads counts the Reads, each a Service call.
void drain (std::vector<uint8_t> (&got)[2], int& reads)
{
    for (uint16_t c = 0; c < 2; ++c)
        for (int received = 1; received > 0; ++reads)
        {
            uint8_t buffer[4096];
            received = 0;
            if (! network->transport.Read (c, buffer, (int) sizeof buffer, &received))
                fail ("an open connection could not be read");
            got[c].insert (got[c].end(), buffer, buffer + received);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> expected[2];
    int oversizeFromUnits = 0;
    size_t at = 0;
    for (int r = 0; r < kMaxRecords && at + 2 <= size; ++r)
    {
        const int sender = data[at] % kSenders;
        const bool oversize = (data[at] & 4) != 0;
        const size_t length = std::min<size_t> (data[at + 1], size - at - 2);
        std::vector<uint8_t> datagram (data + at + 2, data + at + 2 + length);
        at += 2 + length;
        if (oversize)
            datagram.resize ((size_t) CMidiDante::kReceiveBufferSize + 1 + length, 0xAA);
        if (! network->senders[(size_t) sender]->sendTo (kLocalHost, CMidiDante::kLocalPort, datagram))
            fail ("a datagram could not be sent");
        if (sender < 2 && oversize)
            ++oversizeFromUnits;
        else if (sender < 2)
            expected[sender].insert (expected[sender].end(), datagram.begin(), datagram.end());
    }
    // A marker from each unit comes last: once both arrived, everything before them did.
    const std::vector<uint8_t> markers[2] = { { 0xF0, 0xA5, 0xF7 }, { 0xF0, 0x5A, 0xF7 } };
    for (int c = 0; c < 2; ++c)
    {
        network->senders[(size_t) c]->sendTo (kLocalHost, CMidiDante::kLocalPort, markers[c]);
        expected[c].insert (expected[c].end(), markers[c].begin(), markers[c].end());
    }

    const int linesBefore = network->log->errorLines, countedBefore = network->log->errorsCounted;
    std::vector<uint8_t> got[2];
    int services = 0;
    int passes = 0;
    const auto endsWith = [] (const std::vector<uint8_t>& v, const std::vector<uint8_t>& tail)
    { return v.size() >= tail.size() && std::equal (tail.begin(), tail.end(), v.end() - (long) tail.size()); };
    // Read runs Service; a few passes are enough, the bound only stops a lost marker hanging the run.
    for (; passes < 200 && ! (endsWith (got[0], markers[0]) && endsWith (got[1], markers[1])); ++passes)
        drain (got, services);

    if (got[0] != expected[0] || got[1] != expected[1])
        fail ("a queue does not hold exactly its own unit's datagrams");
    if (network->log->errorsCounted - countedBefore != oversizeFromUnits)
        fail ("the error lines do not count the units' oversize datagrams");
    if (network->log->errorLines - linesBefore > services)
        fail ("more than one error line per Service call");
    if (network->log->otherLines != 0)
        fail ("an unexpected log line");
    return 0;
}
