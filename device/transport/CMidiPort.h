#pragma once

// The transport over the computer's MIDI ports (units attached by USB). Nothing says which input
// belongs to which output, so discovery opens every input and output, reads a different register
// through each output (64 + its position) and pairs an input with the output whose register comes
// back on it; each pair is one connection. Replies arrive on the ports' input thread and go into
// the connection's 16 KiB queue.
//
// Threads: the input thread walks the probes and the connections. Probes are all in place before
// any input starts and are not touched while one runs; a connection's ports and queue change under
// m_Lock, and an input is stopped and destroyed (which waits for its callback) before its queue goes.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "device/transport/ByteFifo.h"
#include "device/transport/CMidiInterface.h"
#include "platform/midiports/MidiPorts.h"

class CMidiPort final : public CMidiInterface, private MidiPortListener
{
public:
    static constexpr uint32_t kQueueSize = 16384;
    static constexpr uint32_t kDiscoveryWaitMs = 1000;
    // How long the discovery sleeps between two looks at the probes.
    static constexpr int kDiscoveryPollMs = 1;
    static constexpr uint8_t kNoOutput = 0xFF;
    static constexpr int kDiscoveryRequestLength = 8;
    static constexpr int kDiscoveryReplyLength = 10;
    static constexpr int kFirstDiscoveryRegister = 64;

    explicit CMidiPort (MidiPorts& ports = MidiPorts::current());
    ~CMidiPort() override;

    CMidiPort (const CMidiPort&) = delete;
    CMidiPort& operator= (const CMidiPort&) = delete;

    void SetNameFilter (const char* text) override;
    void AddExclusion (const char*) override {}
    uint16_t GetNumberOfConnections() override;
    bool GetName (uint16_t connection, char* buffer, int bufferSize) override;
    uint8_t GetType() override
    {
        return TRANSPORT_USB_MIDI;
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
    // The pair of ports the unit answered discovery on.
    std::string GetRemoteTarget (uint16_t connection) override;

    // The read of register (64 + position) & 0xFF sent on the output at this position.
    static void DiscoveryRequest (uint8_t position, uint8_t* out);
    // The output position a discovery reply names, or -1 when the message is none.
    static int DiscoveryReplyPosition (const uint8_t* data, int length);

private:
    struct MidiPortProbe
    {
        std::unique_ptr<MidiPortInput> input;
        const MidiPortInput* source = nullptr; // fixed while the input runs
        juce::String identifier;
        std::atomic<uint8_t> outputIndex{ kNoOutput };
        std::atomic<bool> found{ false };
    };

    struct MidiPortConnection
    {
        juce::String inputIdentifier;
        juce::String outputIdentifier;
        bool open = false;
        std::unique_ptr<MidiPortInput> input;
        std::unique_ptr<ByteFifo> queue;
        std::unique_ptr<MidiPortOutput> output;
    };

    // The outputs discovery attempted, by position: the opened port (none when it failed to open)
    // and its identifier.
    struct DiscoveryOutputs
    {
        std::vector<std::unique_ptr<MidiPortOutput>> ports;
        std::vector<juce::String> identifiers;
    };

    void handleIncomingMidiMessage (MidiPortInput* source, const juce::MidiMessage& message) override;
    uint16_t Discover();
    void OpenProbes (const juce::Array<juce::MidiDeviceInfo>& inputs);
    DiscoveryOutputs SendDiscoveryRequests (const juce::Array<juce::MidiDeviceInfo>& outputs);
    // The output position each probe's reply named, kNoOutput where none came within the window.
    std::vector<uint8_t> WaitForReplies();
    void CloseProbes();
    void PairConnections (const std::vector<uint8_t>& pairedTo, const DiscoveryOutputs& attempted);
    bool NameFilterPasses (const juce::String& name) const;
    void CloseConnection (MidiPortConnection& c);
    bool IsConnection (uint16_t connection) const
    {
        return connection < m_aConnections.size();
    }

    MidiPorts& m_Ports;
    char m_szNameFilter[256]{};
    std::vector<std::unique_ptr<MidiPortProbe>> m_aProbes;
    std::vector<std::unique_ptr<MidiPortConnection>> m_aConnections;
    std::mutex m_Lock; // a connection's open, input, queue and output against the input thread
};
