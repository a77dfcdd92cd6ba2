#pragma once

// The network transport: the maker's converters on the audio network, one connection per device.
// The first GetNumberOfConnections discovers them with the discovery kit (1 s of browsing for the
// manufacturer's devices, sorted by name, then up to 1 s per device for its IPv4 address) and opens
// the two UDP sockets. Each Write is one datagram to the device's port; every datagram that arrives
// on the local port goes whole into the queue of each open connection with its source address.
// Discovery and its kit callbacks run on the caller's thread; Write, Read and Service run on the
// one thread that polls the units.

#include <cstdint>
#include <memory>
#include <string>

#include "device/transport/ByteFifo.h"
#include "device/transport/CMidiInterface.h"
#include "platform/dnssd/DanteApiKit.h"
#include "platform/network/NetworkUnitPorts.h"

class CMidiDante final : public CMidiInterface
{
public:
    static constexpr uint16_t kMaxConnections = 16;
    static constexpr uint16_t kMaxExclusions = 16;
    static constexpr int kNameSize = 255;
    static constexpr uint16_t kDevicePort = NetworkUnitPorts::kDevicePort;
    static constexpr uint16_t kAltDevicePort = NetworkUnitPorts::kAltDevicePort;
    static constexpr uint16_t kLocalPort = NetworkUnitPorts::kLocalPort;
    static constexpr int kReceiveBufferSize = 4096;
    static constexpr uint32_t kQueueSize = 16384;
    static constexpr long kReceiveWaitMicroseconds = 500;
    // One Service call takes at most this many datagrams, so that a sender flooding the local port
    // cannot hold the polling thread away from its time-outs.
    static constexpr int kMaxDatagramsPerService = 64;
    static constexpr uint32_t kBrowseDeviceTypes = DB_DEVICE_TYPE_MEDIA | DB_DEVICE_TYPE_CONMON;
    static constexpr unsigned kBrowseMaxSockets = 18;
    static constexpr int32_t kBrowseSeconds = 1;
    static constexpr int32_t kResolveSeconds = 1;

    CMidiDante();
    ~CMidiDante() override;

    CMidiDante (const CMidiDante&) = delete;
    CMidiDante& operator= (const CMidiDante&) = delete;

    void SetNameFilter (const char* text) override;
    void AddExclusion (const char* deviceName) override;
    uint16_t GetNumberOfConnections() override;
    bool GetName (uint16_t connection, char* buffer, int bufferSize) override;
    uint8_t GetType() override
    {
        return TRANSPORT_NETWORK;
    }
    bool SetAltPort (uint16_t connection, bool on) override;
    bool IsOpen (uint16_t connection) override;
    bool Start (uint16_t connection) override;
    bool Close (uint16_t connection) override;
    bool Write (uint16_t connection, const uint8_t* data, int length) override;
    bool Read (uint16_t connection, uint8_t* buffer, int maximum, int* received) override;
    // The unit's address: its own port and its module's alternate port answer to the same one.
    std::string GetRemoteTarget (uint16_t connection) override;

    // Takes the datagrams waiting on the local port (at most kMaxDatagramsPerService). Datagrams
    // from addresses no connection has are dropped unseen; the failures among the rest (a datagram
    // over the receive buffer, a failed receive) make one log line per call, with their number.
    void Service();
    // That line.
    static std::string ReceiveErrorLine (int failures);
    // The sender check: whether address is among the first count of addresses.
    static bool IsConnectionAddress (const uint32_t* addresses, uint16_t count, uint32_t address);

    // What discovery found, for the scan and for tests.
    const char* GetDeviceName (uint16_t connection) const;
    uint32_t GetAddress (uint16_t connection) const; // network byte order; 0 = none
    bool IsResolved (uint16_t connection) const;

private:
    static void OnNodeChanged (db_browse_t* browse, const db_browse_node_t* node, db_node_change_t change);
    static dante_error_t OnNetworkChanged (db_browse_t* browse);
    static void OnDeviceChanged (dr_device_t* device, uint32_t changes);

    void ClearDiscoveryState();
    bool BrowseAndResolve (dapi_t* api);
    void RunEventLoop();
    void ResolveDeviceAddress (uint16_t connection);
    bool OpenSockets();
    void CloseSockets();
    bool IsConnection (uint16_t connection) const
    {
        return connection < m_nConnectionCount;
    }

    void* m_hDnsSd = nullptr;
    dante_runtime_t* m_pRuntime = nullptr;
    dr_devices_t* m_pDevices = nullptr;
    dante_sockets_t m_Sockets{};
    uint16_t m_nResolving = 0;
    uint16_t m_nConnectionCount = 0;
    char m_aszNames[kMaxConnections][kNameSize]{};
    uint32_t m_aAddress[kMaxConnections]{};
    bool m_abResolved[kMaxConnections]{};
    bool m_abAltPort[kMaxConnections]{};
    uint8_t m_aReceive[kReceiveBufferSize]{};
    std::unique_ptr<ByteFifo> m_apQueue[kMaxConnections];
    uint16_t m_nExclusionCount = 0;
    char m_aszExclusions[kMaxExclusions][kNameSize]{};
    int m_nListenSocket = -1;
    int m_nSendSocket = -1;
    // Names are taken only while browsing, so that the sorted order stays the connection order.
    bool m_bBrowsing = false;
};

// Silences the discovery's two log lines once a discovery found nothing.
extern bool g_bDanteDiscoveryQuiet;
