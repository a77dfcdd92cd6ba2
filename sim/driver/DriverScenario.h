#pragma once

// The scenario keywords of the simulated driver:
//   driver version=2.0.24b date=2025-09-11 device=0
//   adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=2 control.250=7
//   pcie-timeline erase-ms=400 step-ms=400 verify-ms=400 stall-at=3 fail-at=5
//   talun erase-ms=200 step-ms=200 verify-ms=200 serial-ms=20 serial-readback=broken serial-error=1
//         serial-never-done=1 program-error=4 program-error-at=3 serial-readback-ms=300
//   fault request=GET_CONTROL adapter=1 control=244 channel=0 occurrence=1 count=1 hang=1
//   midi 0 oversize=4096
// firmware=M.m is encoded as the card reports it (the Talun packs it into 6-bit fields); a number
// is taken as the raw control value. prom=1 or 2 is the PROM the card has selected.

#include <string>

#include "sim/scenario/ScenarioFile.h"

namespace sim
{
class SimulatedDriver;

bool isDriverKeyword (const std::string& keyword);
// The device number of "\\.\TDMixer<n>" that the scenario asks for (the driver line's device=).
int driverDeviceNumber (const std::vector<ScenarioLine>& lines);
bool applyDriverLine (SimulatedDriver& driver, const ScenarioLine& line, std::string& error);
// "2.0.24b" as control 246's value.
bool parseDriverVersion (const std::string& text, uint32_t& out);
} // namespace sim
