/*
 * Turns a scenario's unit line into a simulated unit behind an adapter's MIDI port. applyUnitLine
 * checks the adapter word and the allowed keys, builds the profile through unitProfileFromLine and
 * the late-read faults through lateReadsFromLine, then attaches the unit through a SimUnitPeer.
 * Each anonymous helper parses one key and leaves its output as it was when the key is absent. On
 * a bad value it writes an error that names the line and returns false, and every caller passes
 * that straight up.
 */
#include "sim/driver/UnitScenario.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "sim/driver/SimUnitPeer.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProgrammingEngine.h"
#include "sim/unit/UnitProfiles.h"

namespace sim
{
namespace
{
bool version (const ScenarioLine& line, const std::string& key, uint8_t& major, uint8_t& minor, std::string& error)
{
    if (! line.has (key))
        return true;
    unsigned hi = 0, lo = 0;
    char tail = 0;
    // Exactly two conversions are accepted, so any trailing text fails: "2.3" gives 2 and 3,
    // "2.3b" also fills tail and returns 3, and "2" returns 1.
    if (std::sscanf (line.values.at (key).c_str(), "%u.%u%c", &hi, &lo, &tail) != 2 || hi > 255 || lo > 255)
    {
        error = line.where() + ": " + key + "=" + line.values.at (key) + " is not M.m";
        return false;
    }
    major = (uint8_t) hi;
    minor = (uint8_t) lo;
    return true;
}

bool byteValue (const ScenarioLine& line, const std::string& key, uint8_t& out, std::string& error)
{
    // Seeded with out, so when number32 leaves v alone the write-back keeps out's current value.
    uint32_t v = out;
    if (! line.number32 (key, v, error))
        return false;
    if (v > 255)
    {
        error = line.where() + ": " + key + " must be 0-255";
        return false;
    }
    out = (uint8_t) v;
    return true;
}

// "REG@N:MS" or "REG@N:hold"
bool lateRead (const ScenarioLine& line, const std::string& key, UnitFaults::LateRead& out, std::string& error)
{
    if (! line.has (key))
        return true;
    const std::string& text = line.values.at (key);
    unsigned reg = 0, nth = 0, ms = 0;
    char tail = 0, held[5]{};
    // Both patterns end in %c, so any trailing character raises the count to 4 and fails.
    // "40@2:150" is timed with MS 150. "40@1:hold" stops the timed parse at its third number and
    // passes the second pattern, with ms left at 0. "40@1:holds" fails both.
    const bool timed = std::sscanf (text.c_str(), "%u@%u:%u%c", &reg, &nth, &ms, &tail) == 3;
    const bool hold =
        ! timed && std::sscanf (text.c_str(), "%u@%u:%4[a-z]%c", &reg, &nth, held, &tail) == 3 && std::string (held) == "hold";
    if ((! timed && ! hold) || reg >= (unsigned) SimUnit::kRegisterCount || nth == 0)
    {
        error = line.where() + ": " + key + "=" + text + " is not REG@N:MS or REG@N:hold (a register 0-8191, N from 1)";
        return false;
    }
    out = { (uint16_t) reg, nth, ms, hold };
    return true;
}
} // namespace

bool lateReadsFromLine (const ScenarioLine& line, UnitFaults& faults, std::string& error)
{
    // Short-circuits: when late-read is bad, module-late-read is not parsed.
    return lateRead (line, "late-read", faults.lateRead, error) && lateRead (line, "module-late-read", faults.moduleLateRead, error);
}

bool unitProfileFromLine (const ScenarioLine& line, UnitProfile& p, bool& silent, std::string& error)
{
    if (! line.has ("profile") || ! profileNamed (line.values.at ("profile"), p))
    {
        error = line.where() + ": a unit needs profile= with a known profile name";
        return false;
    }
    if (line.has ("module"))
    {
        // An absent module-firmware or module-pcb leaves its value at 0.
        uint8_t code = 0, major = 0, minor = 0, pcb = 0;
        if (! byteValue (line, "module", code, error) || ! version (line, "module-firmware", major, minor, error) ||
            ! byteValue (line, "module-pcb", pcb, error))
            return false;
        p = withModule (p, code, major, minor, pcb);
    }
    uint32_t serialUnit = p.serialUnit, quiet = 0;
    if (! line.number32 ("serial-unit", serialUnit, error) || ! byteValue (line, "vmdig-firmware", p.vmDigFirmware, error) ||
        ! line.number32 ("silent", quiet, error))
        return false;
    // Starts from the profile's value and keeps only the low 12 bits: serial-unit=0x1124 stores
    // 0x124.
    p.serialUnit = (uint16_t) (serialUnit & 0xFFF);
    silent = quiet != 0;
    return true;
}

bool applyUnitLine (SimulatedDriver& driver, const ScenarioLine& line, std::shared_ptr<SimUnit>& unit, int& adapter, std::string& error)
{
    uint32_t n = 0;
    // The only word must be the adapter, from 0 to kAdapters-1, so "8" or a second word fails.
    if (line.words.size() != 1 || ! parseNumber (line.words[0], n) || n >= (uint32_t) SimulatedDriver::kAdapters)
    {
        error = line.where() + ": expected an adapter number 0-7";
        return false;
    }
    UnitProfile profile;
    bool silent = false;
    UnitFaults faults;
    if (! line.onlyKeys ({ "profile", "module", "module-firmware", "module-pcb", "serial-unit", "vmdig-firmware", "silent", "program-error",
                           "step-ms", "stall-at", "late-read", "module-late-read", "erase-ms" },
                         error) ||
        ! unitProfileFromLine (line, profile, silent, error) || ! lateReadsFromLine (line, faults, error))
        return false;
    unit = std::make_shared<SimUnit> (profile);
    faults.silent = silent;
    unit->setFaults (faults);
    // Without any of these keys, the programming engine's faults are not set.
    if (line.has ("program-error") || line.has ("step-ms") || line.has ("stall-at") || line.has ("erase-ms"))
    {
        ProgrammingFaults programming;
        uint32_t stallAt = 0;
        if (! byteValue (line, "program-error", programming.programmingError, error) ||
            ! line.number32 ("step-ms", programming.stepMs, error) || ! line.number32 ("stall-at", stallAt, error) ||
            ! line.number32 ("erase-ms", programming.eraseMs, error))
            return false;
        if (line.has ("stall-at"))
            programming.stallAtStep = (int) std::min<uint32_t> (stallAt, INT32_MAX);
        unit->programming()->setFaults (programming);
    }
    // adapter is written only after every key has parsed, although unit already holds the new unit
    // if a programming key failed.
    adapter = (int) n;
    driver.attachMidiPeer (adapter, std::make_shared<SimUnitPeer> (unit));
    return true;
}
} // namespace sim
