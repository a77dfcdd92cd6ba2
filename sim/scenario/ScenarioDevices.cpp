/*
 * Walks the parsed scenario lines in order and routes each by its keyword. Network unit lines
 * become configs, unit lines go through applyUnitLine to a unit and its adapter, and the rest go
 * to the simulated driver.
 */
#include "sim/scenario/ScenarioDevices.h"

#include "sim/driver/DriverScenario.h"
#include "sim/driver/UnitScenario.h"
#include "sim/network/NetworkScenario.h"

namespace sim
{
bool applyScenario (SimulatedDriver& driver, const std::vector<ScenarioLine>& lines, ScenarioDevices& devices, std::string& error)
{
    // The first line that fails stops the walk; whatever earlier lines added stays in devices and
    // in the driver.
    for (const auto& line : lines)
    {
        if (isNetworkKeyword (line.keyword))
        {
            if (! applyNetworkLine (devices.networkUnits, line, error))
                return false;
        }
        else if (line.keyword == "unit")
        {
            std::shared_ptr<SimUnit> unit;
            int adapter = 0;
            if (! applyUnitLine (driver, line, unit, adapter, error))
                return false;
            devices.midiUnits.emplace_back (adapter, unit);
        }
        else if (! isDriverKeyword (line.keyword))
        {
            error = line.where() + ": unknown keyword " + line.keyword;
            return false;
        }
        else if (! applyDriverLine (driver, line, error))
            return false;
        else
            devices.usesDriver = true;
    }
    return true;
}
} // namespace sim
