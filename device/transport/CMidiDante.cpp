/*
 * Finds networked units through the discovery library and exchanges UDP datagrams with them. While
 * no connection is known, GetNumberOfConnections runs one discovery: a browse of fixed length
 * collects device names minus the exclusions, sorts them, and resolves each to an address one at a
 * time. It then opens a send socket and a listen socket. Library callbacks reach the object
 * through the context pointer. Write sends to a connection's resolved address. Read first drains
 * the listen socket into per-connection queues by source address, then hands out the queued bytes.
 */
#include "device/transport/CMidiDante.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "device/ProcessGlobals.h"
#include "platform/clock/MillisecondClock.h"
#include "platform/dnssd/DnsSdLoader.h"

// Set once a discovery finds nothing; while it holds, discoveries log neither their start nor that
// result.
bool g_bDanteDiscoveryQuiet = false;

namespace
{
// The manufacturer filter: the four letters, then four zero bytes.
constexpr dante_manufacturer_id_t kManufacturer{ { 'T', 'y', 'v', 'o', 0, 0, 0, 0 } };
constexpr int32_t kMicrosecondsPerSecond = 1000000;

// A strict ordering of two time values; the wait loops run while the current time is before the
// deadline.
bool before (const dante_timeval_t& a, const dante_timeval_t& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

dante_timeval_t secondsFromNow (int32_t seconds)
{
    dante_timeval_t t{};
    dante_get_current_time (&t);
    // Carries whole seconds out of the microseconds: a reading of 4 s and 1,500,000 µs plus 2 s
    // gives 7 s and 500,000 µs.
    t.tv_sec += seconds + t.tv_usec / kMicrosecondsPerSecond;
    t.tv_usec %= kMicrosecondsPerSecond;
    return t;
}

void copyName (char* destination, const char* source)
{
    std::strncpy (destination, source, CMidiDante::kNameSize - 1);
    destination[CMidiDante::kNameSize - 1] = 0;
}

bool sameName (const char* stored, const char* name)
{
    // copyName keeps at most kNameSize - 1 characters, so a name longer than that never matches
    // its cut copy, because the lengths differ.
    const size_t length = ::strnlen (stored, CMidiDante::kNameSize);
    return std::strlen (name) == length && std::memcmp (stored, name, length) == 0;
}

void logError (const char* text, int code)
{
    logIfOpen (juce::String (text) + juce::String (code));
}

void addPollEntries (std::vector<pollfd>& entries, const dante_socket_list_t& list, short events)
{
    for (unsigned i = 0; i < list.count && i < DANTE_SOCKET_LIST_MAX; ++i)
        entries.push_back ({ list.fds[i], events, 0 });
}
} // namespace

CMidiDante::CMidiDante() = default;

CMidiDante::~CMidiDante()
{
    CloseSockets();
    if (m_pDevices != nullptr)
        dr_devices_delete (m_pDevices);
}

// The filter is accepted and not used; discovery selects by manufacturer and by the exclusions.
void CMidiDante::SetNameFilter (const char*) {}

void CMidiDante::AddExclusion (const char* deviceName)
{
    // Exclusions past kMaxExclusions are dropped without notice. ClearDiscoveryState leaves the
    // list in place, so it applies to every later discovery.
    if (deviceName == nullptr || m_nExclusionCount >= kMaxExclusions)
        return;
    copyName (m_aszExclusions[m_nExclusionCount++], deviceName);
}

bool CMidiDante::GetName (uint16_t, char* buffer, int bufferSize)
{
    // Every connection gets the same name, and the call succeeds even without a buffer.
    if (buffer != nullptr && bufferSize > 0)
    {
        std::strncpy (buffer, "Dante", (size_t) bufferSize - 1);
        buffer[bufferSize - 1] = 0;
    }
    return true;
}

std::string CMidiDante::GetRemoteTarget (uint16_t connection)
{
    if (! IsConnection (connection))
        return "network none";
    // The address is kept in network order; ntohl lets the shifts yield the dotted parts, most
    // significant first. An unresolved connection reads as 0.0.0.0.
    const uint32_t a = ntohl (m_aAddress[connection]);
    return "network " + std::to_string (a >> 24) + "." + std::to_string ((a >> 16) & 0xFF) + "." + std::to_string ((a >> 8) & 0xFF) + "." +
           std::to_string (a & 0xFF);
}

bool CMidiDante::SetAltPort (uint16_t connection, bool on)
{
    if (! IsConnection (connection))
        return false;
    // Write reads this flag for each datagram to choose kAltDevicePort instead of kDevicePort.
    m_abAltPort[connection] = on;
    return true;
}

bool CMidiDante::IsOpen (uint16_t connection)
{
    // A connection counts as open when it has a receive queue; all connections share the sockets.
    return IsConnection (connection) && m_apQueue[connection] != nullptr;
}

bool CMidiDante::Start (uint16_t connection)
{
    if (! IsConnection (connection))
        return false;
    // A new queue replaces the old one and drops its unread bytes. If allocation fails, the old
    // queue stays.
    auto queue = std::make_unique<ByteFifo>();
    if (! queue->Allocate (kQueueSize))
        return false;
    m_apQueue[connection] = std::move (queue);
    return true;
}

bool CMidiDante::Close (uint16_t connection)
{
    // Without its queue, the connection's datagrams are dropped by Service. The call reports
    // success even for an invalid connection.
    if (IsConnection (connection))
        m_apQueue[connection].reset();
    return true;
}

const char* CMidiDante::GetDeviceName (uint16_t connection) const
{
    return IsConnection (connection) ? m_aszNames[connection] : "";
}

uint32_t CMidiDante::GetAddress (uint16_t connection) const
{
    return IsConnection (connection) ? m_aAddress[connection] : 0;
}

bool CMidiDante::IsResolved (uint16_t connection) const
{
    return IsConnection (connection) && m_abResolved[connection];
}

uint16_t CMidiDante::GetNumberOfConnections()
{
    // A nonzero count is cached, so discovery runs again only after an earlier call left the count
    // at zero.
    if (m_nConnectionCount != 0)
        return m_nConnectionCount;

    if (! g_bDanteDiscoveryQuiet)
        logIfOpen ("CMidiDante::GetNumberOfConnections");
    if (! LoadDnsSd (&m_hDnsSd))
        return 0;
    ClearDiscoveryState();

    // The API object lives only for the browse; BrowseAndResolve clears m_pRuntime before the
    // object is deleted.
    dapi_t* api = nullptr;
    const dante_error_t error = dapi_new (&api);
    if (error != DANTE_OK)
    {
        logError ("Error dapi_new ", error);
        return 0;
    }
    const bool browsed = BrowseAndResolve (api);
    dapi_delete (api);
    if (! browsed)
        return 0;

    if (m_nConnectionCount == 0)
    {
        if (! g_bDanteDiscoveryQuiet)
        {
            logIfOpen ("CMidiDante::GetNumberOfConnections: No Connections Found!");
            g_bDanteDiscoveryQuiet = true;
        }
        return 0;
    }
    if (! OpenSockets())
    {
        // The names stay, but without sockets the transport offers nothing.
        m_nConnectionCount = 0;
        return 0;
    }
    return m_nConnectionCount;
}

void CMidiDante::ClearDiscoveryState()
{
    // Reached only while m_nConnectionCount is zero, so the count needs no reset here; the
    // exclusions stay.
    m_nListenSocket = m_nSendSocket = -1;
    std::memset (m_aszNames, 0, sizeof (m_aszNames));
    std::memset (m_aAddress, 0, sizeof (m_aAddress));
    std::memset (m_abResolved, 0, sizeof (m_abResolved));
    std::memset (m_abAltPort, 0, sizeof (m_abAltPort));
    std::memset (m_aReceive, 0, sizeof (m_aReceive));
    for (auto& queue : m_apQueue)
        queue.reset();
    dante_sockets_clear (&m_Sockets);
}

bool CMidiDante::BrowseAndResolve (dapi_t* api)
{
    // m_pRuntime must be set before RunEventLoop, which serves both the browse and the address
    // lookups.
    m_pRuntime = dapi_get_runtime (api);
    db_browse_t* browse = nullptr;
    dante_error_t error = db_browse_new (dapi_get_env (api), kBrowseDeviceTypes, &browse);
    if (error != DANTE_OK)
    {
        logError ("Error db_browse_new ", error);
        m_pRuntime = nullptr;
        return false;
    }
    // From here on, a failure is logged and the browse goes on. Without m_pDevices,
    // ResolveDeviceAddress opens nothing, and each name waits its full kResolveSeconds unresolved.
    error = db_browse_set_max_sockets (browse, kBrowseMaxSockets);
    if (error != DANTE_OK)
        logError ("Error db_browse_set_max_sockets ", error);
    db_browse_set_context (browse, this);
    db_browse_set_node_changed_callback (browse, OnNodeChanged);
    db_browse_set_sockets_changed_callback (browse, OnNetworkChanged);

    error = dr_devices_new_dapi (api, &m_pDevices);
    if (error != DANTE_OK)
    {
        logError ("Error dr_devices_new_dapi ", error);
        m_pDevices = nullptr;
    }
    if (m_pDevices != nullptr)
        dr_devices_set_context (m_pDevices, this);

    db_browse_set_manufacturer_filter (browse, &kManufacturer);
    db_browse_config_t config{};
    db_browse_config_init_defaults (&config);
    error = db_browse_start_config (browse, &config);
    if (error != DANTE_OK)
        logError ("Error db_browse_start_config ", error);

    // OnNodeChanged adds names only while this flag is set.
    m_bBrowsing = true;
    const dante_timeval_t deadline = secondsFromNow (kBrowseSeconds);
    // The comma expression reads the clock before each test, so the loop ends after kBrowseSeconds
    // whatever the callbacks do.
    for (dante_timeval_t now = {}; dante_get_current_time (&now), before (now, deadline);)
        RunEventLoop();
    m_bBrowsing = false;

    // Bubble sort, unsigned byte order: connection numbers follow the names.
    for (uint16_t pass = 1; pass < m_nConnectionCount; ++pass)
        for (uint16_t i = 0; i + pass < m_nConnectionCount; ++i)
            if (std::strcmp (m_aszNames[i], m_aszNames[i + 1]) > 0)
            {
                char swap[kNameSize];
                std::memcpy (swap, m_aszNames[i], kNameSize);
                std::memcpy (m_aszNames[i], m_aszNames[i + 1], kNameSize);
                std::memcpy (m_aszNames[i + 1], swap, kNameSize);
            }

    // Addresses are resolved only after sorting, so each one lands at its name's index.
    for (uint16_t i = 0; i < m_nConnectionCount; ++i)
        ResolveDeviceAddress (i);

    if (m_pDevices != nullptr)
        dr_devices_delete (m_pDevices);
    // Cleared so that the destructor does not delete the devices object a second time.
    m_pDevices = nullptr;
    db_browse_delete (browse);
    m_pRuntime = nullptr;
    return true;
}

void CMidiDante::OnNodeChanged (db_browse_t* browse, const db_browse_node_t* node, db_node_change_t change)
{
    // Only device nodes reported as added count; removals and other changes leave the list as it
    // is.
    auto* self = static_cast<CMidiDante*> (db_browse_get_context (browse));
    if (self == nullptr || ! self->m_bBrowsing || node == nullptr || db_browse_node_get_type (node) != DB_NODE_TYPE_DEVICE ||
        change != DB_NODE_CHANGE_ADDED)
        return;
    const char* name = db_browse_node_get_device_name (node);
    if (name == nullptr)
        return;
    for (uint16_t i = 0; i < self->m_nExclusionCount; ++i)
        if (sameName (self->m_aszExclusions[i], name))
            return;
    // Once kMaxConnections names are held, further devices are not recorded.
    if (self->m_nConnectionCount >= kMaxConnections)
        return;
    copyName (self->m_aszNames[self->m_nConnectionCount++], name);
}

dante_error_t CMidiDante::OnNetworkChanged (db_browse_t* browse)
{
    auto* self = static_cast<CMidiDante*> (db_browse_get_context (browse));
    if (self == nullptr)
        return DANTE_ERR_INVALID_STATE;
    // Refills m_Sockets from the browse; RunEventLoop also clears it and refills it from the
    // runtime on each pass.
    dante_sockets_clear (&self->m_Sockets);
    return db_browse_get_sockets (browse, &self->m_Sockets);
}

void CMidiDante::RunEventLoop()
{
    dante_sockets_clear (&m_Sockets);
    // The runtime may change the 1 ms default. The result is capped at 1 s, and a negative part
    // makes it zero.
    dante_timeval_t timeout{ 0, 1000 };
    if (dante_runtime_get_sockets_and_timeout (m_pRuntime, &m_Sockets, &timeout) != DANTE_OK)
        return;
    if (timeout.tv_sec >= 1)
        timeout = { 1, 0 };
    if (timeout.tv_sec < 0 || timeout.tv_usec < 0)
        timeout = { 0, 0 };

    std::vector<pollfd> entries;
    addPollEntries (entries, m_Sockets.read_fds, POLLIN);
    addPollEntries (entries, m_Sockets.write_fds, POLLOUT);
    addPollEntries (entries, m_Sockets.except_fds, POLLPRI);
    // With no sockets to wait on, the time is slept instead: a timeout of 0 s and 1500 µs becomes
    // 2 ms.
    if (entries.empty())
    {
        // A part of a millisecond counts as a whole one.
        tyvoSleep ((int) (timeout.tv_sec * 1000 + (timeout.tv_usec + 999) / 1000));
    }
    else
    {
        const timespec wait{ timeout.tv_sec, (long) timeout.tv_usec * 1000 };
        ::ppoll (entries.data(), (nfds_t) entries.size(), &wait, nullptr); // an error is not acted on
    }
    dante_runtime_process (m_pRuntime, &m_Sockets);
}

void CMidiDante::ResolveDeviceAddress (uint16_t connection)
{
    // Set first, because OnDeviceChanged writes into slot m_nResolving; for that reason devices
    // are resolved one at a time.
    m_nResolving = connection;
    dr_device_open_config_t* config = dr_device_open_config_new (m_aszNames[connection]);
    dr_device_t* device = nullptr;
    if (m_pDevices != nullptr && config != nullptr)
        dr_device_open_with_config (m_pDevices, config, &device);
    if (device != nullptr)
    {
        dr_device_set_context (device, this);
        dr_device_set_changed_callback (device, OnDeviceChanged);
    }
    const dante_timeval_t deadline = secondsFromNow (kResolveSeconds);
    // The wait ends at the first reported address or after kResolveSeconds, whichever comes first.
    for (dante_timeval_t now = {}; dante_get_current_time (&now), before (now, deadline);)
    {
        RunEventLoop();
        if (m_abResolved[connection])
            break;
    }
    if (device != nullptr)
        dr_device_close (device);
    dr_device_open_config_free (config);
}

void CMidiDante::OnDeviceChanged (dr_device_t* device, uint32_t changes)
{
    auto* self = static_cast<CMidiDante*> (dr_device_get_context (device));
    if (self == nullptr || (changes & DR_DEVICE_CHANGE_ADDRESSES) == 0)
        return;
    dante_ipv4_address_t entries[2]{};
    unsigned count = 2;
    if (dr_device_get_addresses (device, &count, entries) != DANTE_OK || count == 0)
        return;
    const uint16_t i = self->m_nResolving;
    // The first address wins unless it is 0; then the second is taken when one is given. The slot
    // is marked resolved even if its address is still 0, and Write refuses such a connection.
    if (entries[0].host != 0)
        self->m_aAddress[i] = entries[0].host;
    else if (count > 1)
        self->m_aAddress[i] = entries[1].host;
    self->m_abResolved[i] = true;
}

bool CMidiDante::OpenSockets()
{
    m_nSendSocket = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_nSendSocket < 0)
    {
        logError ("m_nSendSocket socket failed ", errno);
        m_nSendSocket = -1;
        return false;
    }
    // The send socket is made non-blocking, so sendto does not wait for buffer space.
    const int flags = ::fcntl (m_nSendSocket, F_GETFL, 0);
    ::fcntl (m_nSendSocket, F_SETFL, flags | O_NONBLOCK);

    m_nListenSocket = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_nListenSocket < 0)
    {
        logError ("m_nListenSocket socket failed ", errno);
        // A failure on the listen socket closes the send socket too, so either both sockets are
        // open or neither is.
        CloseSockets();
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl (INADDR_ANY);
    local.sin_port = htons (kLocalPort);
    if (::bind (m_nListenSocket, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
    {
        logError ("bind failed ", errno);
        CloseSockets();
        return false;
    }
    return true;
}

void CMidiDante::CloseSockets()
{
    if (m_nSendSocket >= 0)
        ::close (m_nSendSocket);
    if (m_nListenSocket >= 0)
        ::close (m_nListenSocket);
    m_nSendSocket = m_nListenSocket = -1;
}

bool CMidiDante::Write (uint16_t connection, const uint8_t* data, int length)
{
    if (m_nSendSocket < 0 || ! IsConnection (connection))
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // m_aAddress is already in network order and goes in unchanged.
    to.sin_addr.s_addr = m_aAddress[connection];
    to.sin_port = htons (m_abAltPort[connection] ? kAltDevicePort : kDevicePort);
    if (NothingToWrite (length))
        return true;
    // Address 0 would reach this machine: an unresolved device is not sent to.
    if (m_aAddress[connection] == 0 ||
        ::sendto (m_nSendSocket, data, (size_t) length, 0, reinterpret_cast<const sockaddr*> (&to), sizeof (to)) != length)
    {
        // A short send also counts as a failure: the datagram must go out whole.
        logIfOpen ("CMidiDante::Write sendto error");
        return false;
    }
    return true;
}

bool CMidiDante::Read (uint16_t connection, uint8_t* buffer, int maximum, int* received)
{
    if (! IsOpen (connection) || received == nullptr)
        return false;
    // Service first moves waiting datagrams into the queues, so this read sees them. A maximum of
    // zero or below takes nothing, and success with zero received means nothing was waiting.
    Service();
    *received = (int) m_apQueue[connection]->ReadAvailable (buffer, maximum > 0 ? (uint32_t) maximum : 0);
    return true;
}

bool CMidiDante::IsConnectionAddress (const uint32_t* addresses, uint16_t count, uint32_t address)
{
    for (uint16_t i = 0; i < count; ++i)
        if (addresses[i] == address)
            return true;
    return false;
}

void CMidiDante::Service()
{
    if (m_nListenSocket < 0)
        return;
    // Failures are counted and logged once per call: a sender of oversize datagrams would otherwise
    // write a line for each.
    int failures = 0;
    // Takes at most kMaxDatagramsPerService datagrams per call, each waited for up to
    // kReceiveWaitMicroseconds; the first empty wait ends the call.
    for (int taken = 0; taken < kMaxDatagramsPerService; ++taken)
    {
        pollfd entry{ m_nListenSocket, POLLIN, 0 };
        const timespec wait{ 0, kReceiveWaitMicroseconds * 1000 };
        if (::ppoll (&entry, 1, &wait, nullptr) <= 0 || (entry.revents & POLLIN) == 0)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof (from);
        // MSG_TRUNC gives a longer datagram's real length, so that it is refused rather than cut.
        const ssize_t n = ::recvfrom (m_nListenSocket, m_aReceive, sizeof (m_aReceive), MSG_DONTWAIT | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*> (&from), &fromLength);
        // Finding no datagram after all ends the pass; other errors are counted and reading goes
        // on.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0)
        {
            ++failures;
            continue;
        }
        // What does not come from a device's address is nobody's reply, whatever its size.
        if (from.sin_family != AF_INET || ! IsConnectionAddress (m_aAddress, m_nConnectionCount, from.sin_addr.s_addr))
            continue;
        // This is checked after the source, so oversize datagrams from other senders are not
        // counted as failures.
        if (n > (ssize_t) sizeof (m_aReceive))
        {
            ++failures;
            continue;
        }
        if (n == 0)
            continue;
        // Every open connection with this address gets a copy. Put refuses a datagram that does
        // not fit whole, so a queue never holds part of one.
        for (uint16_t i = 0; i < m_nConnectionCount; ++i)
            if (m_aAddress[i] == from.sin_addr.s_addr && m_apQueue[i] != nullptr)
                m_apQueue[i]->Put (m_aReceive, (uint32_t) n);
    }
    if (failures > 0)
        logIfOpen (juce::String (ReceiveErrorLine (failures)));
}

std::string CMidiDante::ReceiveErrorLine (int failures)
{
    return "CMidiDante::Service recvfrom error [" + std::to_string (failures) + "]";
}
