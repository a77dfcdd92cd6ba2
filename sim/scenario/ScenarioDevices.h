#pragma once

// A whole scenario applied, line by line: driver lines to the simulated driver, each unit line's unit
// wired behind its adapter, and the network units' settings. tyvo-devsim runs what it gives; tests
// load every scenario it may be given through it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/network/SimNetworkUnit.h"
#include "sim/scenario/ScenarioFile.h"

namespace sim
{
class SimulatedDriver;
class SimUnit;

struct ScenarioDevices
{
    bool usesDriver = false;                                         // a driver keyword: the driver's socket listens
    std::vector<std::pair<int, std::shared_ptr<SimUnit>>> midiUnits; // adapter and unit, behind the cards' MIDI ports
    std::vector<SimNetworkUnitConfig> networkUnits;
};

// False with an error naming the first line that does not apply (an unknown keyword included).
bool applyScenario (SimulatedDriver& driver, const std::vector<ScenarioLine>& lines, ScenarioDevices& devices, std::string& error);
} // namespace sim
