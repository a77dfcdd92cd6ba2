#pragma once

// The register engine without a unit family: binds straight to a transport and records the
// PollStatus calls, so the engine's own rules can be tested and fuzzed apart from CMidiDevice.

#include <vector>

#include "device/sysex/CSysExRegisters.h"
#include "device/transport/CMidiInterface.h"

class RegisterEngineProbe final : public CSysExRegisters
{
public:
    bool PollStatus (bool replyArrived) override
    {
        pollCalls.push_back (replyArrived);
        return pollResult;
    }

    void bind (CMidiInterface* transport, uint16_t connection, bool longAddressing = false)
    {
        m_pTransport = transport;
        m_nConnection = connection;
        m_bLongAddressing = longAddressing;
        transport->Start (connection);
    }

    void setBusy (bool busy)
    {
        m_bBusy = busy;
    }
    bool inMessage() const
    {
        return m_bInMessage;
    }
    uint32_t queued()
    {
        return m_InputFifo.GetCount();
    }
    void queue (const std::vector<uint8_t>& bytes)
    {
        m_InputFifo.Put (bytes.data(), (uint32_t) bytes.size());
    }

    std::vector<bool> pollCalls;
    bool pollResult = true;
};
