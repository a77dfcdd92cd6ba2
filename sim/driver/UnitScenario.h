#pragma once

// The scenario keyword that puts a simulated remote unit behind an adapter's MIDI port:
//   unit 2 profile=vanto-pcb4-fw5 module=19 module-firmware=2.3 module-pcb=1 serial-unit=0x124
//        vmdig-firmware=7 silent=1 program-error=2 step-ms=300 stall-at=3
// profile= names one of sim/unit's profiles; module= adds a plug-in module (code in register 16)
// with its firmware, PCB revision and a serial number; serial-unit= changes the unit number of the
// serial so that two units of one profile differ; silent=1 leaves every read unanswered;
// a self-programming unit takes step-ms= per step of its own programming (which fails midway with
// the error program-error= when that is not 0, and stops for ever before step stall-at=, 0-5, while
// the unit goes on answering). late-read=REG@N:MS delays by MS milliseconds the answer to the N-th
// read (counting from 1 over the run) that starts at register REG and reaches the unit itself;
// module-late-read= does the same for reads that reach its module; other output is not held back.
// REG@N:hold holds that answer back until tyvo-devsim gets SIGUSR1, so that a test chooses when it lands.
// erase-ms= is how long an erase of the unit or of its module takes (30 ms unless given).

#include <memory>
#include <string>

#include "sim/scenario/ScenarioFile.h"

namespace sim
{
class SimulatedDriver;
class SimUnit;
struct UnitProfile;
struct UnitFaults;

// The profile a unit line describes.
bool unitProfileFromLine (const ScenarioLine& line, UnitProfile& profile, bool& silent, std::string& error);
// The late-read= and module-late-read= keys of a unit line into faults.
bool lateReadsFromLine (const ScenarioLine& line, UnitFaults& faults, std::string& error);
// Wires the unit to the line's adapter; unit holds it afterwards, e.g. to read what it received.
bool applyUnitLine (SimulatedDriver& driver, const ScenarioLine& line, std::shared_ptr<SimUnit>& unit, int& adapter, std::string& error);
} // namespace sim
