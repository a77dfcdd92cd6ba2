/*
 * Turns one network-unit scenario line into a SimNetworkUnitConfig. It checks the keys, the host
 * number and that no other unit has it, then picks the name and profile with defaults, optionally
 * adds a plug-in module to the profile, and reads the fault knobs. The first problem stops it with
 * an error naming the line, and nothing is appended then.
 */
#include "sim/network/NetworkScenario.h"

#include <cstdio>
#include <map>

#include "sim/driver/UnitScenario.h"

namespace sim
{
namespace
{
// Maps a module word to its code; any other word, including a different letter case, gives false
// and leaves code unchanged.
bool moduleCode (const std::string& name, uint8_t& code)
{
    static const std::map<std::string, uint8_t> codes = { { "dante", module::Dante }, { "madi", module::Madi }, { "hd", module::Hd } };
    const auto it = codes.find (name);
    if (it == codes.end())
        return false;
    code = it->second;
    return true;
}
} // namespace

bool isNetworkKeyword (const std::string& keyword)
{
    return keyword == "network-unit";
}

bool applyNetworkLine (std::vector<SimNetworkUnitConfig>& units, const ScenarioLine& line, std::string& error)
{
    SimNetworkUnitConfig c;
    if (! line.onlyKeys ({ "name", "profile", "module", "module-firmware", "module-pcb", "silent", "reply-delay-ms", "late-read",
                           "module-late-read", "erase-ms" },
                         error))
        return false;
    uint32_t host = 0;
    // Exactly one positional word is allowed; parseNumber also accepts it as 0x hex.
    if (line.words.size() != 1 || ! parseNumber (line.words[0], host) || host < 2 || host > 254)
    {
        error = line.where() + ": expected a host number 2-254 (the unit's address 127.0.0.N)";
        return false;
    }
    // Host numbers must be unique because each unit binds its own 127.0.0.N.
    for (const auto& other : units)
        if (other.hostNumber == host)
        {
            error = line.where() + ": 127.0.0." + std::to_string (host) + " has a unit already";
            return false;
        }
    c.hostNumber = (uint8_t) host;
    c.name = line.has ("name") ? line.values.at ("name") : "Tyvo-Unit-" + std::to_string (host);
    const std::string profile = line.has ("profile") ? line.values.at ("profile") : "orelle16-ext";
    if (! profileNamed (profile, c.profile))
    {
        error = line.where() + ": unknown profile " + profile;
        return false;
    }
    // module-firmware and module-pcb are read only here, so without module= they pass onlyKeys but
    // have no effect.
    if (line.has ("module"))
    {
        uint8_t code = 0;
        unsigned major = 1, minor = 0;
        uint32_t pcb = 1;
        if (! moduleCode (line.values.at ("module"), code))
        {
            error = line.where() + ": module=" + line.values.at ("module") + " is not dante, madi or hd";
            return false;
        }
        // Both parts are required: "4" fails, while "4.5" gives major 4 and minor 5. Without the
        // key the module keeps 1.0, and its pcb defaults to 1.
        if (line.has ("module-firmware") && std::sscanf (line.values.at ("module-firmware").c_str(), "%u.%u", &major, &minor) != 2)
        {
            error = line.where() + ": module-firmware=" + line.values.at ("module-firmware") + " is not M.m";
            return false;
        }
        if (! line.number32 ("module-pcb", pcb, error))
            return false;
        c.profile = withModule (c.profile, code, (uint8_t) major, (uint8_t) minor, (uint8_t) pcb);
    }
    uint32_t silent = 0;
    // The || chain stops at the first bad value, so only that key's error is reported; absent keys
    // leave the config's defaults in place.
    if (! line.number32 ("silent", silent, error) || ! line.number32 ("reply-delay-ms", c.faults.replyDelayMs, error) ||
        ! line.number32 ("erase-ms", c.eraseMs, error) || ! lateReadsFromLine (line, c.faults, error))
        return false;
    // Any nonzero value, such as silent=2, makes the unit silent.
    c.faults.silent = silent != 0;
    units.push_back (c);
    return true;
}
} // namespace sim
