#pragma once

// Wires a simulated remote unit to an adapter's MIDI port on the simulated driver: what the program
// writes to the port reaches the unit, and the unit's replies are what the program reads.

#include <memory>

#include "sim/driver/SimMidiPipe.h"
#include "sim/unit/SimUnit.h"

namespace sim
{
class SimUnitPeer final : public SimMidiPeer
{
public:
    explicit SimUnitPeer (std::shared_ptr<SimUnit> unitToWire) : unit (std::move (unitToWire)) {}

    void receive (const uint8_t* data, size_t length) override
    {
        unit->receive (data, length);
    }
    size_t transmit (uint8_t* destination, size_t maximum) override
    {
        return unit->transmit (destination, maximum);
    }

private:
    std::shared_ptr<SimUnit> unit;
};
} // namespace sim
