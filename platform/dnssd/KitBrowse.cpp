// The browse: finds the services of the devices' type, resolves each one to read its TXT record,
// and reports a device node for every service whose manufacturer matches the filter. At most
// max-sockets queries run at a time (the browse itself is one); further resolves wait their turn.

#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "platform/dnssd/KitRuntime.h"

// The node handed to nodeChanged lives on the callback's stack, so the name that
// db_browse_node_get_device_name returns is valid only during that call.
struct db_browse_node
{
    db_node_type_t type = DB_NODE_TYPE_DEVICE;
    std::string name;
};

namespace
{
// There is one entry per service name; a later announcement of the same name is ignored, so
// interfaceIndex is the one first seen.
struct Service
{
    std::string name, regtype, domain;
    uint32_t interfaceIndex = 0;
    // resolving is true from the start of a resolve until its answer, and reported becomes true
    // once ADDED was sent; startWaitingResolves skips a name when either is set.
    bool resolving = false;
    bool reported = false;
};
} // namespace

struct db_browse final : dantekit::Client
{
    dante_runtime* runtime = nullptr;
    uint32_t deviceTypes = 0;
    // The count includes the browse's own socket: with the default 18, at most 17 resolves run at
    // once.
    unsigned maxSockets = 18;
    void* context = nullptr;
    db_browse_node_changed_fn* nodeChanged = nullptr;
    db_browse_sockets_changed_fn* socketsChanged = nullptr;
    // While no filter is set, a service matches only if its TXT record holds the manufacturer key
    // with an empty value; a record without the key never matches.
    std::string manufacturer;
    bool started = false;

    dantekit::QueryList browseQuery; // the running browse, or empty
    dantekit::QueryList resolves;
    std::deque<Service> services;
    // Names are queued rather than pointers because forget erases from services; each name is
    // looked up again when its turn comes and dropped if it is gone.
    std::deque<std::string> waiting; // names whose resolve waits for a free socket

    ~db_browse() override
    {
        // The body runs before the members are destroyed, so the runtime stops calling this object
        // before browseQuery and resolves deallocate their refs.
        runtime->remove (this);
    }

    void addSockets (dante_sockets_t* sockets) const override
    {
        dantekit::addQuerySockets (browseQuery, sockets);
        dantekit::addQuerySockets (resolves, sockets);
    }

    void process (const dantekit::ReadySockets& ready) override
    {
        // Each call is placed before the || so that short-circuiting never skips processing a
        // list.
        bool changed = dantekit::processQueries (browseQuery, ready);
        changed = dantekit::processQueries (resolves, ready) || changed;
        // Resolves that finished in this turn free their sockets, so waiting ones start right
        // away; socketsChanged then tells the caller that its socket set differs.
        changed = startWaitingResolves() || changed;
        if (changed && socketsChanged != nullptr)
            socketsChanged (this);
    }

    // Linear search by name. Erasing from a deque invalidates references, so the returned pointer
    // is valid only until the next forget.
    Service* find (const char* name)
    {
        for (auto& s : services)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    void forget (const std::string& name)
    {
        for (auto it = services.begin(); it != services.end(); ++it)
            if (it->name == name)
            {
                services.erase (it);
                return;
            }
    }

    bool startWaitingResolves()
    {
        bool startedOne = false;
        // resolves.size() + 1 counts the browse socket; with maxSockets 18 the loop stops once 17
        // resolves are in the list, including finished ones not yet dropped.
        while (! waiting.empty() && resolves.size() + 1 < maxSockets)
        {
            Service* s = find (waiting.front().c_str());
            waiting.pop_front();
            // Names that were forgotten by a removal, already reported or already resolving leave
            // the queue without taking a socket.
            if (s == nullptr || s->reported || s->resolving)
                continue;
            DNSServiceErrorType error = kDNSServiceErr_NoError;
            auto query = dantekit::startQuery (
                [&] (DNSServiceRef* ref) {
                    return DNSServiceResolve (ref, 0, s->interfaceIndex, s->name.c_str(), s->regtype.c_str(), s->domain.c_str(), onResolved,
                                              this);
                },
                &error);
            if (query == nullptr)
            {
                forget (s->name); // a later announcement tries again
                continue;
            }
            // onResolved receives only the ref, so the tag carries the name it uses to find the
            // service.
            query->tag = s->name;
            s->resolving = true;
            resolves.push_back (std::move (query));
            startedOne = true;
        }
        return startedOne;
    }

    bool manufacturerMatches (uint16_t txtLen, const unsigned char* txt) const
    {
        uint8_t length = 0;
        // Both length and bytes must match: a filter "abc" matches a value "abc" of length 3 but
        // not "abcd".
        const void* value = TXTRecordGetValuePtr (txtLen, txt, dantekit::kManufacturerKey, &length);
        return value != nullptr && length == manufacturer.size() && std::memcmp (value, manufacturer.data(), length) == 0;
    }

    static void onBrowse (DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error, const char* name,
                          const char* regtype, const char* domain, void* context)
    {
        auto* self = static_cast<db_browse*> (context);
        // An error ends the browse: its query is marked done and processQueries drops it, while
        // the services already found are kept.
        if (error != kDNSServiceErr_NoError)
        {
            for (auto& q : self->browseQuery)
                q->done = true;
            return;
        }
        if (name == nullptr || regtype == nullptr || domain == nullptr)
            return;
        Service* known = self->find (name);
        if ((flags & kDNSServiceFlagsAdd) != 0)
        {
            // Services are matched by name only, so the same name on a second interface counts as
            // already known.
            if (known != nullptr)
                return; // the same service on another interface
            self->services.push_back ({ name, regtype, domain, interfaceIndex, false, false });
            // Only queued here; startWaitingResolves, called later in the same process turn,
            // starts the resolve when a socket is free.
            self->waiting.push_back (name);
            return;
        }
        if (known == nullptr)
            return;
        // Both values are copied first, because forget erases the entry that known points into.
        const bool wasReported = known->reported;
        const std::string goneName = known->name;
        self->forget (goneName);
        // REMOVED is sent only for a service that was reported as ADDED; one that never matched
        // disappears silently.
        if (wasReported && self->nodeChanged != nullptr)
        {
            const db_browse_node node{ DB_NODE_TYPE_DEVICE, goneName };
            self->nodeChanged (self, &node, DB_NODE_CHANGE_REMOVED);
        }
    }

    static void onResolved (DNSServiceRef ref, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*, const char*, uint16_t,
                            uint16_t txtLen, const unsigned char* txt, void* context)
    {
        auto* self = static_cast<db_browse*> (context);
        Service* service = nullptr;
        // The query is only marked done; processQueries drops it after the callbacks return, so
        // the ref is never deallocated inside its own callback.
        for (auto& q : self->resolves)
            if (q->ref == ref)
            {
                q->done = true; // one answer is enough
                service = self->find (q->tag.c_str());
            }
        // The service was removed while its resolve ran, so the answer is ignored.
        if (service == nullptr)
            return;
        service->resolving = false;
        // A failed or non-matching resolve leaves the service in services and unreported, and it
        // is not queued again here.
        if (error != kDNSServiceErr_NoError || service->reported || ! self->manufacturerMatches (txtLen, txt))
            return;
        service->reported = true;
        if (self->nodeChanged != nullptr)
        {
            const db_browse_node node{ DB_NODE_TYPE_DEVICE, service->name };
            self->nodeChanged (self, &node, DB_NODE_CHANGE_ADDED);
        }
    }
};

extern "C"
{

    dante_error_t db_browse_new (dante_env_t* env, uint32_t device_types, db_browse_t** result)
    {
        // At least one of the media and conmon type bits must be set; for example, 0 is rejected.
        if (env == nullptr || result == nullptr || (device_types & (DB_DEVICE_TYPE_MEDIA | DB_DEVICE_TYPE_CONMON)) == 0)
            return DANTE_ERR_INVALID_PARAMETER;
        // nothrow turns an allocation failure into an error code instead of an exception crossing
        // the C boundary.
        auto* browse = new (std::nothrow) db_browse;
        if (browse == nullptr)
            return DANTE_ERR_NO_MEMORY;
        browse->runtime = env->runtime;
        browse->deviceTypes = device_types;
        // Registered at creation; until start, its query lists are empty, so it adds no sockets.
        env->runtime->add (browse);
        *result = browse;
        return DANTE_OK;
    }

    void db_browse_delete (db_browse_t* browse)
    {
        // The destructor unregisters the object from the runtime and releases every query.
        delete browse;
    }

    dante_error_t db_browse_set_max_sockets (db_browse_t* browse, unsigned max_sockets)
    {
        // The browse needs its own socket and one for a resolve.
        if (max_sockets < 2 || max_sockets > DANTE_SOCKET_LIST_MAX)
            return DANTE_ERR_INVALID_PARAMETER;
        // Read by startWaitingResolves on each turn; lowering it does not stop resolves that are
        // already running.
        browse->maxSockets = max_sockets;
        return DANTE_OK;
    }

    void db_browse_set_context (db_browse_t* browse, void* context)
    {
        browse->context = context;
    }

    void* db_browse_get_context (const db_browse_t* browse)
    {
        return browse->context;
    }

    void db_browse_set_node_changed_callback (db_browse_t* browse, db_browse_node_changed_fn* callback)
    {
        browse->nodeChanged = callback;
    }

    void db_browse_set_sockets_changed_callback (db_browse_t* browse, db_browse_sockets_changed_fn* callback)
    {
        browse->socketsChanged = callback;
    }

    void db_browse_set_manufacturer_filter (db_browse_t* browse, const dante_manufacturer_id_t* manufacturer)
    {
        const auto* bytes = reinterpret_cast<const char*> (manufacturer->data);
        // strnlen is bounded by the array size, so a field that fills the whole array without a
        // terminator is used in full.
        browse->manufacturer.assign (bytes, strnlen (bytes, sizeof (manufacturer->data)));
    }

    void db_browse_config_init_defaults (db_browse_config_t* config)
    {
        // The defaults ask for the browse on any interface and pass a null domain to
        // DNSServiceBrowse.
        config->interface_index = kDNSServiceInterfaceIndexAny;
        config->domain = nullptr;
    }

    dante_error_t db_browse_start_config (db_browse_t* browse, const db_browse_config_t* config)
    {
        if (browse == nullptr || config == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        // Only one start is allowed per object.
        if (browse->started)
            return DANTE_ERR_INVALID_STATE;
        DNSServiceErrorType error = kDNSServiceErr_NoError;
        auto query = dantekit::startQuery (
            [&] (DNSServiceRef* ref) {
                return DNSServiceBrowse (ref, 0, config->interface_index, dantekit::kServiceType, config->domain, db_browse::onBrowse,
                                         browse);
            },
            &error);
        // started stays false on failure, so a later start can try again.
        if (query == nullptr)
            return error;
        browse->browseQuery.push_back (std::move (query));
        browse->started = true;
        return DANTE_OK;
    }

    dante_error_t db_browse_get_sockets (const db_browse_t* browse, dante_sockets_t* sockets)
    {
        if (browse == nullptr || sockets == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        // Adds to the caller's lists without clearing them first; a descriptor already present is
        // not added again.
        browse->addSockets (sockets);
        return DANTE_OK;
    }

    db_node_type_t db_browse_node_get_type (const db_browse_node_t* node)
    {
        return node->type;
    }

    const char* db_browse_node_get_device_name (const db_browse_node_t* node)
    {
        // The pointer is valid only during the nodeChanged call that passed this node.
        return node->name.c_str();
    }
}
