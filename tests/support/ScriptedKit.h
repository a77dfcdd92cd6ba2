#pragma once

// A scripted discovery kit: the kit's C functions defined by the test program itself, so the
// linker takes these instead of the real kit from the platform library. Node events fire at set
// times after the browse starts, address answers at set delays after a device is opened, each call
// can be made to fail, and every call is recorded. Its clock is the injectable millisecond clock,
// so a test with a FakeClock runs the seconds of discovery at once.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dnssd/DanteApiKit.h"

struct ScriptedNode
{
    uint32_t atMs = 0; // after db_browse_start_config
    std::string name;
    db_node_type_t type = DB_NODE_TYPE_DEVICE;
    db_node_change_t change = DB_NODE_CHANGE_ADDED;
};

struct ScriptedAddresses
{
    uint32_t delayMs = 0;           // after dr_device_open_with_config
    std::vector<uint32_t> hosts;    // network byte order; reported in this order
    dante_error_t error = DANTE_OK; // of dr_device_get_addresses
};

struct KitScript
{
    std::map<std::string, dante_error_t> errors; // call name -> its result
    std::vector<ScriptedNode> nodes;
    std::map<std::string, ScriptedAddresses> addresses; // device name -> its answer; none: silent

    // Recorded.
    std::vector<std::string> calls;
    std::string manufacturer; // the filter's eight bytes
    uint32_t deviceTypes = 0;
    unsigned maxSockets = 0;
    int liveObjects = 0; // API instances, browses, containers and devices not yet deleted

    int count (const std::string& call) const;
};

// The script the kit follows; reset() before each test.
KitScript& kitScript();
void resetKitScript();

uint32_t ipv4 (const char* dotted); // network byte order
