#pragma once

// A transport that shows a test's hook each message before it goes on, decoded by the simulator's
// own code; the hook says whether the message goes on (false drops it, as a lost message would)
// and may make a simulated unit do something first.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/unit/SimWire.h"
#include "support/ForwardingTransport.h"

class WatchedTransport final : public ForwardingTransport
{
public:
    using Hook = std::function<bool (const sim::WireMessage&)>;
    WatchedTransport (CMidiInterface& to, Hook h) : ForwardingTransport (to), hook (std::move (h)) {}

    bool Write (uint16_t connection, const uint8_t* data, int length) override
    {
        if (! hook (sim::decodeWire (std::vector<uint8_t> (data, data + length))))
            return true;
        return inner.Write (connection, data, length);
    }

private:
    Hook hook;
};
