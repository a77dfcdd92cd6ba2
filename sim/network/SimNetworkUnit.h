#pragma once

// A simulated unit on the network: a unit core behind UDP on 127.0.0.N at the device port, and a
// second core for its plug-in module at the alternative port. A datagram must hold exactly one
// whole register message, else it is refused (counted and recorded, not handed on). Replies go from
// the unit's own address to the sender's address at the host's local port, one datagram per
// message; changes the unit makes by itself go to the last sender. Runs on a thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"
#include "sim/unit/UnitProfiles.h"

namespace sim
{
struct SimNetworkUnitConfig
{
    uint8_t hostNumber = 2; // 127.0.0.N
    std::string name;       // the announced device name
    UnitProfile profile;
    UnitFaults faults;
    uint32_t eraseMs = ProgrammingFaults{}.eraseMs; // of the unit and of its module
};

class SimNetworkUnit
{
public:
    explicit SimNetworkUnit (const SimNetworkUnitConfig& config);
    ~SimNetworkUnit();

    SimNetworkUnit (const SimNetworkUnit&) = delete;
    SimNetworkUnit& operator= (const SimNetworkUnit&) = delete;

    // Binds both ports and starts serving; false with a reason when a port cannot be bound.
    bool start (std::string& error);
    void stop();

    const SimNetworkUnitConfig& config() const
    {
        return settings;
    }
    std::string address() const;
    std::shared_ptr<SimUnit> unit()
    {
        return core;
    }
    std::shared_ptr<SimUnit> module()
    {
        return moduleCore;
    }
    int refusedDatagrams() const
    {
        return refused.load();
    }

    // Called on the unit's thread with one line per datagram: "127.0.0.2:5645 read 1-31",
    // "127.0.0.2:5645 refused 3 bytes".
    std::function<void (const std::string&)> onRecord;

private:
    struct Port;
    void serve();
    void take (Port& port);
    void drain (Port& port);

    SimNetworkUnitConfig settings;
    std::shared_ptr<SimUnit> core, moduleCore;
    std::unique_ptr<Port> unitPort, modulePort;
    std::atomic<int> refused{ 0 };
    std::atomic<bool> running{ false };
    std::thread thread;
};
} // namespace sim
