#pragma once

// The programming side of a simulated PCI Express card: what MISTAT reads during a run.

#include <cstdint>

#include "sim/driver/SimDriverConfig.h"

namespace sim
{
class SimPcieCard
{
public:
    bool running() const
    {
        return active;
    }
    void start (uint32_t nowMs, const SimPcieTimeline& timeline);
    void abort()
    {
        aborted = true;
    }
    void end()
    {
        active = false;
        aborted = false;
    }
    uint32_t mistat (uint32_t nowMs, bool prom2Selected) const;
    bool wasAborted() const
    {
        return aborted;
    }

private:
    bool active = false;
    bool aborted = false;
    uint32_t startMs = 0;
    SimPcieTimeline timeline;
};
} // namespace sim
