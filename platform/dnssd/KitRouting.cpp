// Routing devices: a device opened by name resolves its service, then asks for the A records of the
// host the service names; every new address is reported through the device's changed callback.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/dnssd/KitRuntime.h"

// Only the name is kept, and open copies it into the device, so the config can be freed right
// after open.
struct dr_device_open_config
{
    std::string name;
};

// One Client for all the devices it opened, so the runtime keeps a single entry no matter how many
// devices are open.
struct dr_devices final : dantekit::Client
{
    dante_runtime* runtime = nullptr;
    void* context = nullptr;
    // Owning raw pointers: each one is deleted by dr_device_close or by the destructor.
    std::vector<dr_device*> open;

    ~dr_devices() override;
    void addSockets (dante_sockets_t* sockets) const override;
    void process (const dantekit::ReadySockets& ready) override;
};

struct dr_device
{
    // At most eight addresses are kept; a new address beyond that is dropped without a callback.
    static constexpr unsigned kMaxAddresses = 8;

    dr_devices* owner = nullptr;
    std::string name;
    void* context = nullptr;
    dr_device_changed_fn* changed = nullptr;
    // Host byte order after ntohs, while the addresses stay in network order;
    // dr_device_get_addresses pairs them as they are.
    uint16_t port = 0;
    unsigned addressCount = 0;
    uint32_t addresses[kMaxAddresses]{};
    // Holds the resolve first, then the A-record query that each resolve answer starts.
    dantekit::QueryList queries;

    void askForAddresses (const char* host)
    {
        DNSServiceErrorType error = kDNSServiceErr_NoError;
        auto query = dantekit::startQuery (
            [&] (DNSServiceRef* ref) {
                // Asks on any interface, whichever interface the resolve answered on.
                return DNSServiceQueryRecord (ref, 0, kDNSServiceInterfaceIndexAny, host, kDNSServiceType_A, kDNSServiceClass_IN, onAddress,
                                              this);
            },
            &error);
        // When the address query fails to start, the error is dropped and no addresses arrive for
        // this device.
        if (query != nullptr)
            queries.push_back (std::move (query));
    }

    static void onResolved (DNSServiceRef ref, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*, const char* host,
                            uint16_t networkPort, uint16_t, const unsigned char*, void* context)
    {
        auto* self = static_cast<dr_device*> (context);
        // The resolve is marked done after its first answer; the A query started below is appended
        // during processQueries' walk and is handled from the next turn.
        for (auto& q : self->queries)
            if (q->ref == ref)
                q->done = true;
        if (error != kDNSServiceErr_NoError || host == nullptr)
            return;
        // The port arrives in network order; on a little-endian host, 8700 arrives byte-swapped
        // and ntohs restores 8700.
        self->port = ntohs (networkPort);
        self->askForAddresses (host);
    }

    static void onAddress (DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error, const char*, uint16_t rrtype,
                           uint16_t rrclass, uint16_t rdlen, const void* rdata, uint32_t, void* context)
    {
        auto* self = static_cast<dr_device*> (context);
        // Only additions of 4-byte IN A records count; removals are ignored, so the address list
        // never shrinks.
        if (error != kDNSServiceErr_NoError || (flags & kDNSServiceFlagsAdd) == 0 || rrtype != kDNSServiceType_A ||
            rrclass != kDNSServiceClass_IN || rdlen != 4 || rdata == nullptr)
            return;
        uint32_t address = 0;
        std::memcpy (&address, rdata, 4); // already in network byte order
        // Duplicates are skipped, so an address that arrives twice is stored and reported once.
        for (unsigned i = 0; i < self->addressCount; ++i)
            if (self->addresses[i] == address)
                return;
        if (self->addressCount == kMaxAddresses)
            return;
        self->addresses[self->addressCount++] = address;
        // changed runs only when the list grew.
        if (self->changed != nullptr)
            self->changed (self, DR_DEVICE_CHANGE_ADDRESSES);
    }
};

dr_devices::~dr_devices()
{
    // Devices are deleted first, which releases their queries, and the runtime is told afterwards.
    for (auto* device : open)
        delete device;
    runtime->remove (this);
}

void dr_devices::addSockets (dante_sockets_t* sockets) const
{
    for (const auto* device : open)
        dantekit::addQuerySockets (device->queries, sockets);
}

void dr_devices::process (const dantekit::ReadySockets& ready)
{
    // A callback may close a device: walk a copy and skip the ones that went away.
    const auto devices = open;
    for (auto* device : devices)
        if (std::find (open.begin(), open.end(), device) != open.end())
            dantekit::processQueries (device->queries, ready);
}

extern "C"
{

    dante_error_t dr_devices_new_dapi (dapi_t* dapi, dr_devices_t** result)
    {
        if (dapi == nullptr || result == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        auto* devices = new (std::nothrow) dr_devices;
        if (devices == nullptr)
            return DANTE_ERR_NO_MEMORY;
        // The runtime is part of dapi, so the dapi must outlive these devices, whose destructor
        // calls runtime->remove.
        devices->runtime = &dapi->runtime;
        dapi->runtime.add (devices);
        *result = devices;
        return DANTE_OK;
    }

    void dr_devices_delete (dr_devices_t* devices)
    {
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

    dr_device_open_config_t* dr_device_open_config_new (const char* device_name)
    {
        // A null name gives nullptr, the same answer as a failed allocation.
        if (device_name == nullptr)
            return nullptr;
        auto* config = new (std::nothrow) dr_device_open_config;
        if (config != nullptr)
            config->name = device_name;
        return config;
    }

    void dr_device_open_config_free (dr_device_open_config_t* config)
    {
        delete config;
    }

    dante_error_t dr_device_open_with_config (dr_devices_t* devices, const dr_device_open_config_t* config, dr_device_t** result)
    {
        if (devices == nullptr || config == nullptr || result == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        *result = nullptr;
        auto* device = new (std::nothrow) dr_device;
        if (device == nullptr)
            return DANTE_ERR_NO_MEMORY;
        device->owner = devices;
        device->name = config->name;
        DNSServiceErrorType error = kDNSServiceErr_NoError;
        auto query = dantekit::startQuery (
            [&] (DNSServiceRef* ref)
            {
                // The resolve looks only in kServiceType and kServiceDomain, with the device name
                // as the service instance name.
                return DNSServiceResolve (ref, 0, kDNSServiceInterfaceIndexAny, device->name.c_str(), dantekit::kServiceType,
                                          dantekit::kServiceDomain, dr_device::onResolved, device);
            },
            &error);
        if (query == nullptr)
        {
            // The device was never added to open, so it can be deleted directly.
            delete device;
            return error;
        }
        device->queries.push_back (std::move (query));
        // The device joins open only after its resolve started, so process never sees a device
        // without a query.
        devices->open.push_back (device);
        *result = device;
        return DANTE_OK;
    }

    void dr_device_close (dr_device_t* device)
    {
        if (device == nullptr)
            return;
        auto& open = device->owner->open;
        // Removal from open comes before delete, so a close made from inside a callback is skipped
        // by process's membership check.
        open.erase (std::remove (open.begin(), open.end(), device), open.end());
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

    void dr_device_set_changed_callback (dr_device_t* device, dr_device_changed_fn* callback)
    {
        device->changed = callback;
    }

    dante_error_t dr_device_get_addresses (dr_device_t* device, unsigned* count, dante_ipv4_address_t* addresses)
    {
        // *count goes in as the room in addresses and comes out as the total: with room 2 and 5
        // addresses, 2 are copied and *count becomes 5. A null array with *count 0 just asks for
        // the total.
        if (device == nullptr || count == nullptr || (addresses == nullptr && *count != 0))
            return DANTE_ERR_INVALID_PARAMETER;
        const unsigned room = *count;
        for (unsigned i = 0; i < device->addressCount && i < room; ++i)
            addresses[i] = { device->addresses[i], device->port };
        *count = device->addressCount;
        return DANTE_OK;
    }
}
