#pragma once

// The transport through the MIDI ports of the Thunderbolt host cards on the card driver: every
// adapter whose device ID is allowed becomes one connection, fixed at construction. A connection is
// open while its adapter's MIDI port is marked open in the transport's own driver client. No queue:
// each Read is one driver read request.

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "device/mixer/CMixerAPI.h"
#include "device/transport/CMidiInterface.h"

class CMidiHal final : public CMidiInterface
{
public:
    // Used when the caller's list is empty: the host cards and the Thunderbolt units.
    static constexpr uint16_t kBuiltInDeviceIds[] = { 0x0014, 0x0016, 0x2614, 0x2714, 0x3114, 0x3116, 0x6014, 0x6016 };

    explicit CMidiHal (const std::vector<uint16_t>& allowedDeviceIds);
    ~CMidiHal() override;

    CMidiHal (const CMidiHal&) = delete;
    CMidiHal& operator= (const CMidiHal&) = delete;

    void SetNameFilter (const char*) override {}
    void AddExclusion (const char*) override {}
    uint16_t GetNumberOfConnections() override
    {
        return m_nConnectionCount;
    }
    bool GetName (uint16_t connection, char* buffer, int bufferSize) override;
    uint8_t GetType() override
    {
        return TRANSPORT_DRIVER_MIDI;
    }
    bool SetAltPort (uint16_t, bool) override
    {
        return false;
    }
    bool IsOpen (uint16_t connection) override;
    bool Start (uint16_t connection) override;
    bool Close (uint16_t connection) override;
    bool Write (uint16_t connection, const uint8_t* data, int length) override;
    bool Read (uint16_t connection, uint8_t* buffer, int maximum, int* received) override;
    std::string GetRemoteTarget (uint16_t connection) override;

    uint32_t GetDriverVersion();
    uint32_t GetDriverDate();

    // Whether an adapter holding this device ID becomes a connection.
    static bool IsAllowed (uint16_t deviceId, const std::vector<uint16_t>& allowedDeviceIds);
    // "2.0 Build 24b" from driver control 246.
    static juce::String DriverVersionText (uint32_t version);
    // "Sep 11 2025" from driver control 247; "Unknown" when it holds no calendar date.
    static juce::String DriverDateText (uint32_t packedDate);

private:
    static constexpr uint16_t kNoAdapter = 0xFFFF;

    // The adapter of a connection, or kNoAdapter for a number beyond the connections.
    uint16_t AdapterOf (uint16_t connection) const;

    uint16_t m_nConnectionCount = 0;
    std::unique_ptr<CMixerAPI> m_pMixer;
    uint16_t m_aAdapter[MIXER_MAX_ADAPTERS];
};
