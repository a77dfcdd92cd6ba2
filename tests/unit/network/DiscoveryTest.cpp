// Discovery of the network transport against the scripted kit: which names become connections in
// which order, which address each gets, how kit errors end or continue it, and what it logs.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "device/transport/CMidiDante.h"
#include "support/FakeClock.h"
#include "support/ScopedFileLog.h"
#include "support/ScriptedKit.h"
#include "unit/network/UdpPeer.h"

namespace
{
// Fixture for every discovery test: each test starts from an empty kit script with the quiet flag
// cleared, so an expected log line is not held back by a flag left set before the test.
class Discovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetKitScript();
        g_bDanteDiscoveryQuiet = false;
    }

    FakeClock clock;
    // Captures the log for the whole test, so its counts cover every transport the test creates.
    ScopedFileLog log;
};

// Builds one scripted browse event reporting name at atMs; the defaults make it an added device,
// the only kind discovery keeps.
ScriptedNode node (uint32_t atMs, std::string name, db_node_type_t type = DB_NODE_TYPE_DEVICE,
                   db_node_change_t change = DB_NODE_CHANGE_ADDED)
{
    return { atMs, std::move (name), type, change };
}

// Reads the first count names in index order, so comparing with an expected list checks both which
// names were kept and how they were sorted.
std::vector<std::string> names (const CMidiDante& transport, uint16_t count)
{
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i)
        out.push_back (transport.GetDeviceName (i));
    return out;
}

// One table row. The three expected vectors are indexed together by connection and need the same
// length as expectedNames, with address 0 where none is expected.
struct DiscoveryCase
{
    const char* what;
    std::vector<ScriptedNode> nodes;
    std::map<std::string, ScriptedAddresses> answers;
    std::vector<std::string> exclusions;
    std::vector<std::string> expectedNames;
    std::vector<uint32_t> expectedAddresses;
    std::vector<bool> expectedResolved;
};

// Seventeen added devices, unit16 down to unit00, reported in reverse 20 ms apart: unit16 at (17 -
// 16) * 20 = 20 ms and unit00 at 17 * 20 = 340 ms, all within the browse. The zero padding keeps
// byte order equal to numeric order.
std::vector<ScriptedNode> seventeenNodes()
{
    std::vector<ScriptedNode> nodes;
    for (int i = 16; i >= 0; --i)
        nodes.push_back (node ((uint32_t) (17 - i) * 20, "unit" + std::string (i < 10 ? "0" : "") + std::to_string (i)));
    return nodes;
}

// Expected survivors unit01 to unit16: unit00 is reported last, so the cap of sixteen drops it
// even though it would sort first.
std::vector<std::string> sixteenNamesFrom1()
{
    std::vector<std::string> out;
    for (int i = 1; i <= 16; ++i)
        out.push_back ("unit" + std::string (i < 10 ? "0" : "") + std::to_string (i));
    return out;
}

TEST_F (Discovery, NamesOrderAndAddresses)
{
    const uint32_t a2 = ipv4 ("127.0.0.2"), a3 = ipv4 ("127.0.0.3"), lan = ipv4 ("192.168.1.20");
    const std::string longName (300, 'x');
    // Each answer gives a delay in ms, the address list and, in one row, a kit error code. The
    // first nonzero address is taken, and a lone 0 counts as resolved without an address. An
    // answer later than one second is dropped, and A's late answer in the slow-device row does not
    // land on B. Byte order puts "B" (0x42) before "b" (0x62) before a name starting with 0xC3.
    const DiscoveryCase cases[] = {
        { "sorted by name",
          { node (100, "B"), node (200, "A") },
          { { "A", { 50, { a2 } } }, { "B", { 50, { a3 } } } },
          {},
          { "A", "B" },
          { a2, a3 },
          { true, true } },
        { "byte order, not letters",
          { node (100, "b"), node (110, "B"), node (120, "\xC3\xA4") },
          {},
          {},
          { "B", "b", "\xC3\xA4" },
          { 0, 0, 0 },
          { false, false, false } },
        { "17th name ignored",
          seventeenNodes(),
          {},
          {},
          sixteenNamesFrom1(),
          std::vector<uint32_t> (16, 0),
          std::vector<bool> (16, false) },
        { "first entry 0, second taken", { node (100, "A") }, { { "A", { 50, { 0, lan } } } }, {}, { "A" }, { lan }, { true } },
        { "first entry taken", { node (100, "A") }, { { "A", { 50, { a3, a2 } } } }, {}, { "A" }, { a3 }, { true } },
        { "single 0 entry: resolved, no address", { node (100, "A") }, { { "A", { 50, { 0 } } } }, {}, { "A" }, { 0 }, { true } },
        { "no entries", { node (100, "A") }, { { "A", { 50, {} } } }, {}, { "A" }, { 0 }, { false } },
        { "address error", { node (100, "A") }, { { "A", { 50, { a2 }, 4 } } }, {}, { "A" }, { 0 }, { false } },
        { "no answer", { node (100, "A") }, {}, {}, { "A" }, { 0 }, { false } },
        { "answer after its second", { node (100, "A") }, { { "A", { 1100, { a2 } } } }, {}, { "A" }, { 0 }, { false } },
        { "a slow device keeps the next one's address its own",
          { node (100, "A"), node (100, "B") },
          { { "A", { 1100, { a2 } } }, { "B", { 900, { a3 } } } },
          {},
          { "A", "B" },
          { 0, a3 },
          { false, true } },
        { "names after the browse are not taken",
          { node (100, "M"), node (1300, "A"), node (1600, "Z") },
          {},
          {},
          { "M" },
          { 0 },
          { false } },
        { "only added devices count",
          { node (100, "chan", DB_NODE_TYPE_CHANNEL), node (110, "gone", DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_REMOVED),
            node (120, "changed", DB_NODE_TYPE_DEVICE, DB_NODE_CHANGE_MODIFIED), node (130, "A") },
          {},
          {},
          { "A" },
          { 0 },
          { false } },
        { "excluded names skipped, prefixes not",
          { node (100, "Unit"), node (110, "Unit 2"), node (120, "Uni") },
          {},
          { "Unit" },
          { "Uni", "Unit 2" },
          { 0, 0 },
          { false, false } },
        { "long name cut to 254", { node (100, longName) }, {}, {}, { std::string (254, 'x') }, { 0 }, { false } },
    };
    // Each row gets a fresh script and a fresh transport, so nothing found by one row carries into
    // the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        resetKitScript();
        kitScript().nodes = c.nodes;
        kitScript().addresses = c.answers;
        CMidiDante transport;
        // Exclusions go in before the first count, because that count is what runs discovery.
        for (const auto& e : c.exclusions)
            transport.AddExclusion (e.c_str());

        const uint16_t count = transport.GetNumberOfConnections();
        // ASSERT stops the test here, because the loop below indexes the expected vectors up to
        // count.
        ASSERT_EQ (count, c.expectedNames.size());
        EXPECT_EQ (names (transport, count), c.expectedNames);
        for (uint16_t i = 0; i < count; ++i)
        {
            SCOPED_TRACE (c.expectedNames[i]);
            EXPECT_EQ (transport.GetAddress (i), c.expectedAddresses[i]);
            EXPECT_EQ (transport.IsResolved (i), c.expectedResolved[i]);
        }
        EXPECT_EQ (kitScript().liveObjects, 0) << "discovery leaves no kit object behind";
    }
}

// The maker field is compared as eight bytes, so its four trailing zero bytes are part of the
// check. Each found name is opened once.
TEST_F (Discovery, AsksTheKitForTheMakersDevicesOnce)
{
    kitScript().nodes = { node (100, "A") };
    kitScript().addresses = { { "A", { 10, { ipv4 ("127.0.0.2") } } } };
    CMidiDante transport;
    ASSERT_EQ (transport.GetNumberOfConnections(), 1);
    EXPECT_EQ (kitScript().manufacturer, std::string ("Tyvo\0\0\0\0", 8));
    EXPECT_EQ (kitScript().deviceTypes, 5u);
    EXPECT_EQ (kitScript().maxSockets, 18u);
    EXPECT_EQ (kitScript().count ("dr_device_open_with_config"), 1);

    // Clearing the call record makes any kit call made by the second count show up.
    kitScript().calls.clear();
    EXPECT_EQ (transport.GetNumberOfConnections(), 1);
    EXPECT_TRUE (kitScript().calls.empty()) << "a second call runs no discovery";
}

TEST_F (Discovery, BrowsesForAboutOneSecondAndResolvesEachNameForAtMostOne)
{
    kitScript().nodes = { node (100, "A"), node (200, "B") };
    kitScript().addresses = { { "B", { 300, { ipv4 ("127.0.0.3") } } } };
    CMidiDante transport;
    const uint32_t start = clock.peek();
    ASSERT_EQ (transport.GetNumberOfConnections(), 2);
    // 1 s browse, A silent for its whole second, B answering after 0.3 s.
    const uint32_t took = clock.peek() - start;
    // Expected sum is 1000 + 1000 + 300 = 2300 ms: B's wait starts only after A's second runs out.
    // The upper bound leaves 300 ms of slack.
    EXPECT_GE (took, 2300u);
    EXPECT_LT (took, 2600u);
}

// One failing kit call: its name, the code it returns, the log line expected (nullptr where none
// is checked), and the count and first connection's resolved flag that follow.
struct KitErrorCase
{
    const char* call;
    dante_error_t code;
    const char* logLine;
    uint16_t connections;
    bool resolved;
};

TEST_F (Discovery, KitErrors)
{
    // A failure in setup, in starting the browse or in waiting on sockets ends with no connection.
    // A failed socket limit still resolves A. A failed devices object or device open keeps A
    // unresolved. Every row expects all kit objects released.
    const KitErrorCase cases[] = {
        { "dapi_new", 5, "Error dapi_new 5", 0, false },
        { "db_browse_new", -3, "Error db_browse_new -3", 0, false },
        { "db_browse_set_max_sockets", 7, "Error db_browse_set_max_sockets 7", 1, true },
        { "dr_devices_new_dapi", 9, "Error dr_devices_new_dapi 9", 1, false },
        { "db_browse_start_config", -65563, "Error db_browse_start_config -65563", 0, false },
        { "dr_device_open_with_config", 2, nullptr, 1, false },
        { "dante_runtime_get_sockets_and_timeout", 1, nullptr, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        resetKitScript();
        // Cleared per row, as SetUp does for a test, so a row before this one cannot suppress this
        // row's expected log line.
        g_bDanteDiscoveryQuiet = false;
        kitScript().nodes = { node (100, "A") };
        kitScript().addresses = { { "A", { 10, { ipv4 ("127.0.0.2") } } } };
        kitScript().errors[c.call] = c.code;
        // A log per row, so a line counted once belongs to this row alone.
        ScopedFileLog callLog;
        CMidiDante transport;

        ASSERT_EQ (transport.GetNumberOfConnections(), c.connections);
        // IsResolved(0) is asked only when a connection 0 exists.
        if (c.connections > 0)
        {
            EXPECT_EQ (transport.IsResolved (0), c.resolved);
        }
        if (c.logLine != nullptr)
        {
            EXPECT_EQ (callLog.count (c.logLine), 1) << callLog.text();
        }
        EXPECT_EQ (kitScript().liveObjects, 0);
    }
}

// Two transports in one test both find nothing, yet the not-found line is logged only once across
// both runs.
TEST_F (Discovery, NothingFoundIsLoggedOnlyTheFirstTime)
{
    for (int run = 0; run < 2; ++run)
    {
        CMidiDante transport;
        EXPECT_EQ (transport.GetNumberOfConnections(), 0);
    }
    // Counting the bare method name also shows the second run logged nothing else from that
    // method.
    EXPECT_EQ (log.count ("CMidiDante::GetNumberOfConnections"), 1) << log.text();
    EXPECT_EQ (log.count ("CMidiDante::GetNumberOfConnections: No Connections Found!"), 1);
}

// A socket holding the transport's fixed local port makes its bind fail. Discovery then offers no
// connection, and Start and Write both fail.
TEST_F (Discovery, LocalPortTakenOffersNoConnectionAndTriesAgain)
{
    kitScript().nodes = { node (100, "A") };
    auto holder = std::make_unique<UdpPeer> ("0.0.0.0", CMidiDante::kLocalPort);
    ASSERT_TRUE (holder->isBound());
    CMidiDante transport;

    EXPECT_EQ (transport.GetNumberOfConnections(), 0);
    // The log line carries the errno value after "bind failed".
    EXPECT_EQ (log.count ("bind failed " + juce::String (EADDRINUSE)), 1) << log.text();
    EXPECT_FALSE (transport.Start (0));
    uint8_t byte = 0xF0;
    EXPECT_FALSE (transport.Write (0, &byte, 1));

    // Freeing the port and counting again: the failed attempt left the count at 0, so this call
    // runs discovery anew, seen as exactly one new dapi_new call.
    holder.reset();
    kitScript().calls.clear();
    EXPECT_EQ (transport.GetNumberOfConnections(), 1) << "the count went back to 0, so discovery runs again";
    EXPECT_EQ (kitScript().count ("dapi_new"), 1);
}
} // namespace
