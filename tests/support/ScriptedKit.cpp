/*
 * Defines the discovery kit's C functions over one file-scope KitScript: each call records its
 * name and returns the error scripted for it, and the opaque objects it creates reach each other
 * through the runtime held inside the API object. dapi_new makes that runtime, db_browse_new
 * registers the browse with it, and dr_device_open_with_config appends each device to its list.
 * dante_runtime_process, run on each of the caller's turns, then fires node callbacks once their
 * time after the browse started has passed, and address callbacks once a device's answer time is
 * reached. liveObjects rises on each creation and falls on each delete, so a test can check that
 * everything was freed.
 */
#include "support/ScriptedKit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

#include "platform/clock/MillisecondClock.h"

namespace
{
// The single shared script; resetKitScript replaces it whole, so both the settings and the records
// start empty.
KitScript script;

// How often the scripted runtime asks for a turn.
constexpr int32_t kTurnMicroseconds = 10000;

// Records the call, then returns its scripted error, or DANTE_OK when none is set; with
// errors["db_browse_new"] set, db_browse_new returns that error before creating anything.
dante_error_t result (const char* call)
{
    script.calls.push_back (call);
    const auto it = script.errors.find (call);
    return it != script.errors.end() ? it->second : DANTE_OK;
}
} // namespace

// Holds the last browse made, or none, and the open devices in opening order, which
// dante_runtime_process walks.
struct dante_runtime
{
    struct db_browse* browse = nullptr;
    std::vector<struct dr_device*> devices;
};

struct dante_env
{
    dante_runtime* runtime = nullptr;
};

// Runtime and env live inside this object, so env.runtime keeps pointing into it until
// dapi_delete.
struct dapi
{
    dante_runtime runtime;
    dante_env env;
};

struct db_browse_node
{
    db_node_type_t type;
    std::string name;
};

// nextNode indexes script.nodes and only moves forward: a node whose time has not yet come holds
// back every node listed after it.
struct db_browse
{
    dante_runtime* runtime = nullptr;
    void* context = nullptr;
    db_browse_node_changed_fn* nodeChanged = nullptr;
    db_browse_sockets_changed_fn* socketsChanged = nullptr;
    bool started = false;
    uint32_t startedAt = 0;
    size_t nextNode = 0;
};

struct dr_devices
{
    dapi* api = nullptr;
    void* context = nullptr;
};

struct dr_device_open_config
{
    std::string name;
};

// answerAt is an absolute tyvoMillis time; answered makes the address callback fire at most once
// per device.
struct dr_device
{
    dr_devices* owner = nullptr;
    std::string name;
    void* context = nullptr;
    dr_device_changed_fn* changed = nullptr;
    uint32_t answerAt = 0;
    bool answered = false;
};

int KitScript::count (const std::string& call) const
{
    return (int) std::count (calls.begin(), calls.end(), call);
}

KitScript& kitScript()
{
    return script;
}

void resetKitScript()
{
    script = KitScript();
}

// inet_pton writes network byte order; when the text does not parse, the zero-initialised address
// gives 0.
uint32_t ipv4 (const char* dotted)
{
    in_addr a{};
    ::inet_pton (AF_INET, dotted, &a);
    return a.s_addr;
}

extern "C"
{

    void dante_sockets_clear (dante_sockets_t* sockets)
    {
        sockets->n = 0;
        sockets->read_fds.count = sockets->write_fds.count = sockets->except_fds.count = 0;
    }

    // Splits the millisecond clock; 12345 ms gives tv_sec 12 and tv_usec 345000.
    void dante_get_current_time (dante_timeval_t* now)
    {
        const uint32_t ms = tyvoMillis();
        now->tv_sec = (int32_t) (ms / 1000);
        now->tv_usec = (int32_t) (ms % 1000) * 1000;
    }

    dante_error_t dapi_new (dapi_t** out)
    {
        // On a scripted failure, *out is left unwritten and liveObjects unchanged.
        const dante_error_t e = result ("dapi_new");
        if (e != DANTE_OK)
            return e;
        *out = new dapi;
        (*out)->env.runtime = &(*out)->runtime;
        ++script.liveObjects;
        return DANTE_OK;
    }

    void dapi_delete (dapi_t* api)
    {
        script.calls.push_back ("dapi_delete");
        --script.liveObjects;
        delete api;
    }

    dante_runtime_t* dapi_get_runtime (dapi_t* api)
    {
        return &api->runtime;
    }

    dante_env_t* dapi_get_env (dapi_t* api)
    {
        return &api->env;
    }

    dante_error_t dante_runtime_get_sockets_and_timeout (dante_runtime_t*, dante_sockets_t*, dante_timeval_t* timeout)
    {
        // The timeout is set to one 10 ms turn even when an error is scripted, so the caller still
        // wakes up to process.
        const dante_error_t e = result ("dante_runtime_get_sockets_and_timeout");
        *timeout = { 0, kTurnMicroseconds };
        return e;
    }

    dante_error_t dante_runtime_process (dante_runtime_t* runtime, const dante_sockets_t*)
    {
        const uint32_t now = tyvoMillis();
        // The unsigned difference now - startedAt stays correct across a wrap of the millisecond
        // clock.
        if (db_browse* b = runtime->browse; b != nullptr && b->started)
            while (b->nextNode < script.nodes.size() && now - b->startedAt >= script.nodes[b->nextNode].atMs)
            {
                const auto& n = script.nodes[b->nextNode++];
                const db_browse_node node{ n.type, n.name };
                if (b->nodeChanged != nullptr)
                    b->nodeChanged (b, &node, n.change);
            }
        for (auto* d : std::vector<dr_device*> (runtime->devices))
        {
            const auto answer = script.addresses.find (d->name);
            // Devices with no scripted answer never answer; the signed difference skips ones not
            // yet due, e.g. answerAt 1000 at now 990 gives -10.
            if (d->answered || answer == script.addresses.end() || (int32_t) (now - d->answerAt) < 0)
                continue;
            d->answered = true;
            if (d->changed != nullptr)
                d->changed (d, DR_DEVICE_CHANGE_ADDRESSES);
        }
        return DANTE_OK;
    }

    dante_error_t db_browse_new (dante_env_t* env, uint32_t types, db_browse_t** out)
    {
        const dante_error_t e = result ("db_browse_new");
        if (e != DANTE_OK)
            return e;
        // Recorded so tests can check which node types were requested.
        script.deviceTypes = types;
        *out = new db_browse;
        (*out)->runtime = env->runtime;
        (*out)->runtime->browse = *out;
        ++script.liveObjects;
        return DANTE_OK;
    }

    void db_browse_delete (db_browse_t* browse)
    {
        script.calls.push_back ("db_browse_delete");
        // Clearing the runtime's pointer stops dante_runtime_process from firing node events for
        // this browse.
        browse->runtime->browse = nullptr;
        --script.liveObjects;
        delete browse;
    }

    dante_error_t db_browse_set_max_sockets (db_browse_t*, unsigned max)
    {
        script.maxSockets = max;
        return result ("db_browse_set_max_sockets");
    }

    void db_browse_set_context (db_browse_t* browse, void* context)
    {
        browse->context = context;
    }
    void* db_browse_get_context (const db_browse_t* browse)
    {
        return browse->context;
    }
    void db_browse_set_node_changed_callback (db_browse_t* browse, db_browse_node_changed_fn* f)
    {
        browse->nodeChanged = f;
    }
    void db_browse_set_sockets_changed_callback (db_browse_t* browse, db_browse_sockets_changed_fn* f)
    {
        browse->socketsChanged = f;
    }

    void db_browse_set_manufacturer_filter (db_browse_t*, const dante_manufacturer_id_t* m)
    {
        // Copies every byte of the identifier, zero bytes included, so the recorded filter always
        // has its full length.
        script.manufacturer.assign (reinterpret_cast<const char*> (m->data), sizeof (m->data));
    }

    void db_browse_config_init_defaults (db_browse_config_t* config)
    {
        *config = { 0, nullptr };
    }

    dante_error_t db_browse_start_config (db_browse_t* browse, const db_browse_config_t*)
    {
        const dante_error_t e = result ("db_browse_start_config");
        if (e == DANTE_OK)
        {
            // Only a successful start arms node delivery; each node's atMs is counted from
            // startedAt.
            browse->started = true;
            browse->startedAt = tyvoMillis();
        }
        return e;
    }

    dante_error_t db_browse_get_sockets (const db_browse_t*, dante_sockets_t*)
    {
        return result ("db_browse_get_sockets");
    }

    db_node_type_t db_browse_node_get_type (const db_browse_node_t* node)
    {
        return node->type;
    }
    const char* db_browse_node_get_device_name (const db_browse_node_t* node)
    {
        return node->name.c_str();
    }

    dante_error_t dr_devices_new_dapi (dapi_t* api, dr_devices_t** out)
    {
        const dante_error_t e = result ("dr_devices_new_dapi");
        if (e != DANTE_OK)
            return e;
        *out = new dr_devices;
        (*out)->api = api;
        ++script.liveObjects;
        return DANTE_OK;
    }

    void dr_devices_delete (dr_devices_t* devices)
    {
        script.calls.push_back ("dr_devices_delete");
        --script.liveObjects;
        delete devices;
    }

    void dr_devices_set_context (dr_devices_t* devices, void* context)
    {
        devices->context = context;
    }
    void* dr_devices_get_context (const dr_devices_t* devices)
    {
        return devices->context;
    }

    dr_device_open_config_t* dr_device_open_config_new (const char* name)
    {
        return new dr_device_open_config{ name };
    }
    void dr_device_open_config_free (dr_device_open_config_t* config)
    {
        delete config;
    }

    dante_error_t dr_device_open_with_config (dr_devices_t* devices, const dr_device_open_config_t* config, dr_device_t** out)
    {
        const dante_error_t e = result ("dr_device_open_with_config");
        if (e != DANTE_OK)
            return e;
        auto* d = new dr_device;
        d->owner = devices;
        d->name = config->name;
        const auto answer = script.addresses.find (d->name);
        // A device without a scripted answer gets now as its time but is never answered.
        d->answerAt = tyvoMillis() + (answer != script.addresses.end() ? answer->second.delayMs : 0);
        devices->api->runtime.devices.push_back (d);
        ++script.liveObjects;
        *out = d;
        return DANTE_OK;
    }

    void dr_device_close (dr_device_t* device)
    {
        script.calls.push_back ("dr_device_close");
        auto& list = device->owner->api->runtime.devices;
        // Erases the device from the runtime's list so later process calls no longer visit it.
        list.erase (std::remove (list.begin(), list.end(), device), list.end());
        --script.liveObjects;
        delete device;
    }

    void dr_device_set_context (dr_device_t* device, void* context)
    {
        device->context = context;
    }
    void* dr_device_get_context (const dr_device_t* device)
    {
        return device->context;
    }
    void dr_device_set_changed_callback (dr_device_t* device, dr_device_changed_fn* f)
    {
        device->changed = f;
    }

    dante_error_t dr_device_get_addresses (dr_device_t* device, unsigned* count, dante_ipv4_address_t* out)
    {
        // at throws std::out_of_range when the device has no scripted answer.
        const auto& answer = script.addresses.at (device->name);
        if (answer.error != DANTE_OK)
            return answer.error;
        // Writes at most *count hosts but reports the full number, so a caller can see its buffer
        // was short: room for 2 with 3 scripted writes 2 and sets *count to 3.
        for (unsigned i = 0; i < *count && i < answer.hosts.size(); ++i)
            out[i] = { answer.hosts[i], 0 };
        *count = (unsigned) answer.hosts.size();
        return DANTE_OK;
    }
}
