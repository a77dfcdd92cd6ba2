/*
 * Turns parsed scenario lines for the simulated driver into settings on a SimulatedDriver.
 * applyDriverLine dispatches on the keyword. Each branch first rejects keys it does not know, then
 * parses the values it takes, and hands one filled struct or value to the driver. Errors come back
 * as text that starts with the line's location. Version and firmware strings are packed into the
 * control values the driver or card reports.
 */
#include "sim/driver/DriverScenario.h"

#include <cstdio>

#include "sim/driver/SimulatedDriver.h"

namespace sim
{
namespace
{
bool firmwareValue (const std::string& text, uint16_t deviceId, uint32_t& out)
{
    unsigned major = 0, minor = 0;
    char tail = 0;
    if (std::sscanf (text.c_str(), "%u.%u%c", &major, &minor, &tail) == 2)
    {
        if (deviceId == 0x0061)
            out = (major & 0x3F) | (minor & 0x3F) << 6;
        else
            out = (major & 0xFF) | (minor & 0xFF) << 8;
        return true;
    }
    return parseNumber (text, out);
}

bool numberOr (const ScenarioLine& line, const std::string& key, uint32_t& field, std::string& error)
{
    return line.number32 (key, field, error);
}

// An absent key keeps the field's default, and the literal "-1" sets -1, the match-anything or off
// value of the structs. Otherwise the parsed unsigned value is cast to int.
bool intOr (const ScenarioLine& line, const std::string& key, int& field, std::string& error)
{
    uint32_t v = (uint32_t) field;
    if (! line.has (key))
        return true;
    if (line.values.at (key) == "-1")
    {
        field = -1;
        return true;
    }
    if (! line.number32 (key, v, error))
        return false;
    field = (int) v;
    return true;
}

// Needs exactly one bare word, a number below SimulatedDriver::kAdapters.
bool adapterNumber (const ScenarioLine& line, int& adapter, std::string& error)
{
    uint32_t n = 0;
    if (line.words.size() != 1 || ! parseNumber (line.words[0], n) || n >= (uint32_t) SimulatedDriver::kAdapters)
    {
        error = line.where() + ": expected an adapter number 0-7";
        return false;
    }
    adapter = (int) n;
    return true;
}

bool applyAdapter (SimulatedDriver& driver, const ScenarioLine& line, std::string& error)
{
    int adapter = 0;
    if (! line.onlyKeys ({ "id", "serial", "firmware", "date", "pcb", "prom", "control." }, error) ||
        ! adapterNumber (line, adapter, error))
        return false;
    SimAdapterConfig c;
    // prom starts at 2, and any value other than 2 clears prom2Selected, selecting PROM 1.
    uint32_t id = 0, prom = 2;
    if (! line.number32 ("id", id, error) || ! line.number32 ("serial", c.serial, error) || ! line.number32 ("pcb", c.pcb, error) ||
        ! line.number32 ("prom", prom, error))
        return false;
    // The id is narrowed to 16 bits. It is set before the firmware is parsed because the
    // firmware's packing depends on it.
    c.deviceId = (uint16_t) id;
    c.prom2Selected = prom == 2;
    if (line.has ("firmware") && ! firmwareValue (line.values.at ("firmware"), c.deviceId, c.firmware))
    {
        error = line.where() + ": firmware=" + line.values.at ("firmware") + " is neither M.m nor a number";
        return false;
    }
    if (line.has ("date") && ! parsePackedDate (line.values.at ("date"), c.firmwareDate))
    {
        error = line.where() + ": date=" + line.values.at ("date") + " is neither YYYY-MM-DD nor a number";
        return false;
    }
    // Each key control.<n> stores its value under control n; for example, control.250=7 stores 7
    // under 250. The number after the eight-character prefix is cast to 16 bits.
    for (const auto& [key, value] : line.values)
        if (key.rfind ("control.", 0) == 0)
        {
            uint32_t control = 0, v = 0;
            if (! parseNumber (key.substr (8), control) || ! parseNumber (value, v))
            {
                error = line.where() + ": " + key + "=" + value + " is not a control and a number";
                return false;
            }
            c.controls[(uint16_t) control] = v;
        }
    // The adapter slot is replaced only after every value on the line has parsed.
    driver.setAdapter (adapter, c);
    return true;
}
} // namespace

// M.m.B with an optional lower-case letter packs one byte each for major, minor and build, and the
// letter's place (a=1) in the low byte, so 2.0.24b gives 0x02001802. A further trailing character
// or an upper-case letter falls back to parseNumber.
bool parseDriverVersion (const std::string& text, uint32_t& out)
{
    unsigned major = 0, minor = 0, build = 0;
    char letter = 0, tail = 0;
    const int n = std::sscanf (text.c_str(), "%u.%u.%u%c%c", &major, &minor, &build, &letter, &tail);
    if (n == 3 || (n == 4 && letter >= 'a' && letter <= 'z'))
    {
        const uint32_t l = n == 4 ? (uint32_t) (letter - 'a' + 1) : 0;
        out = (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFF) << 8 | l;
        return true;
    }
    return parseNumber (text, out);
}

bool isDriverKeyword (const std::string& keyword)
{
    return keyword == "driver" || keyword == "adapter" || keyword == "pcie-timeline" || keyword == "talun" || keyword == "fault" ||
           keyword == "midi";
}

// The first driver line with a device= below 8 wins; values of 8 or more are skipped, and 0 is the
// answer when no line gives one.
int driverDeviceNumber (const std::vector<ScenarioLine>& lines)
{
    for (const auto& line : lines)
    {
        uint32_t n = 0;
        if (line.keyword == "driver" && line.has ("device") && parseNumber (line.values.at ("device"), n) && n < 8)
            return (int) n;
    }
    return 0;
}

bool applyDriverLine (SimulatedDriver& driver, const ScenarioLine& line, std::string& error)
{
    const std::string& k = line.keyword;
    if (k == "driver")
    {
        if (! line.onlyKeys ({ "version", "date", "device" }, error))
            return false;
        uint32_t v = 0;
        // Version and date are each optional; the version is handed to the driver before the date
        // is checked.
        if (line.has ("version"))
        {
            if (! parseDriverVersion (line.values.at ("version"), v))
            {
                error = line.where() + ": version=" + line.values.at ("version") + " is not M.m.B[letter]";
                return false;
            }
            driver.setDriverVersion (v);
        }
        if (line.has ("date"))
        {
            if (! parsePackedDate (line.values.at ("date"), v))
            {
                error = line.where() + ": date=" + line.values.at ("date") + " is not YYYY-MM-DD";
                return false;
            }
            driver.setDriverDate (v);
        }
        return true;
    }
    if (k == "adapter")
        return applyAdapter (driver, line, error);
    if (k == "pcie-timeline")
    {
        SimPcieTimeline t;
        // stall-at and fail-at go through intOr, so -1 turns them off.
        if (! line.onlyKeys ({ "erase-ms", "step-ms", "verify-ms", "stall-at", "fail-at" }, error) ||
            ! numberOr (line, "erase-ms", t.eraseMs, error) || ! numberOr (line, "step-ms", t.stepMs, error) ||
            ! numberOr (line, "verify-ms", t.verifyMs, error) || ! intOr (line, "stall-at", t.stallAtStep, error) ||
            ! intOr (line, "fail-at", t.failAtStep, error))
            return false;
        driver.setPcieTimeline (t);
        return true;
    }
    if (k == "talun")
    {
        SimTalunBehaviour b;
        uint32_t serialError = 0, programError = 0, never = 0;
        if (! line.onlyKeys ({ "erase-ms", "step-ms", "verify-ms", "serial-ms", "serial-readback", "serial-readback-ms", "serial-error",
                               "serial-never-done", "program-error", "program-error-at" },
                             error) ||
            ! numberOr (line, "erase-ms", b.eraseMs, error) || ! numberOr (line, "step-ms", b.stepMs, error) ||
            ! numberOr (line, "serial-readback-ms", b.serialReadBackMs, error) || ! numberOr (line, "verify-ms", b.verifyMs, error) ||
            ! numberOr (line, "serial-ms", b.serialStoreMs, error) || ! numberOr (line, "serial-error", serialError, error) ||
            ! numberOr (line, "serial-never-done", never, error) || ! numberOr (line, "program-error", programError, error) ||
            ! intOr (line, "program-error-at", b.programErrorAtStep, error))
            return false;
        // Error codes are narrowed to one byte, and serial-never-done is on for any nonzero value.
        // serial-readback counts as broken only for the exact word "broken".
        b.serialError = (uint8_t) serialError;
        b.programError = (uint8_t) programError;
        b.serialNeverDone = never != 0;
        b.serialReadBackBroken = line.has ("serial-readback") && line.values.at ("serial-readback") == "broken";
        driver.setTalunBehaviour (b);
        return true;
    }
    if (k == "fault")
    {
        SimFault f;
        if (! line.onlyKeys ({ "request", "adapter", "control", "channel", "occurrence", "count", "hang" }, error))
            return false;
        // request= is the one required key. Its text is stored as given and is not checked against
        // the request names.
        if (! line.has ("request"))
        {
            error = line.where() + ": a fault needs request=";
            return false;
        }
        f.request = line.values.at ("request");
        uint32_t hang = 0;
        if (! intOr (line, "adapter", f.adapter, error) || ! intOr (line, "control", f.control, error) ||
            ! intOr (line, "channel", f.channel, error) || ! intOr (line, "occurrence", f.occurrence, error) ||
            ! intOr (line, "count", f.count, error) || ! numberOr (line, "hang", hang, error))
            return false;
        // Any nonzero hang= marks the fault as one that hangs.
        f.hang = hang != 0;
        driver.addFault (f);
        return true;
    }
    if (k == "midi")
    {
        int adapter = 0;
        uint32_t oversize = 0;
        // A midi line takes the adapter number as its word and oversize= as its only key.
        if (! line.onlyKeys ({ "oversize" }, error) || ! adapterNumber (line, adapter, error) ||
            ! line.number32 ("oversize", oversize, error))
            return false;
        driver.setMidiOversizeCount (adapter, oversize);
        return true;
    }
    // Reached only by keywords outside the six that isDriverKeyword accepts.
    error = line.where() + ": unknown keyword " + k;
    return false;
}
} // namespace sim
