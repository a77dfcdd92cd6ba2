#pragma once

// The scenario keyword of the simulated network units:
//   network-unit 2 name=Studio-Orelle profile=orelle16-ext module=dante module-firmware=4.5 module-pcb=1
//   network-unit 3 name=Quiet-Vanto profile=vanto-pcb3-fw7 silent=1 reply-delay-ms=20
// The number N puts the unit at 127.0.0.N (2-254); profile names are those of sim/unit; module is
// dante, madi or hd. late-read=, module-late-read= and erase-ms= are those of a unit line
// (sim/driver/UnitScenario.h), the module's counted on its own port.

#include <string>
#include <vector>

#include "sim/network/SimNetworkUnit.h"
#include "sim/scenario/ScenarioFile.h"

namespace sim
{
bool isNetworkKeyword (const std::string& keyword);
// Appends the unit the line describes; false with an error naming the line.
bool applyNetworkLine (std::vector<SimNetworkUnitConfig>& units, const ScenarioLine& line, std::string& error);
} // namespace sim
