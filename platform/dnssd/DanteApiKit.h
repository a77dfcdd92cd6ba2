#pragma once

// The discovery kit calls that the network transport makes, with C linkage: an API instance with a
// runtime, a browse that reports the devices of one manufacturer, and a routing-devices container
// that opens a device by name and reports its IPv4 addresses. It works over the dns_sd functions
// (DnsSdInterface.h), so LoadDnsSd must have succeeded first. The kit starts no thread: its sockets
// are waited on by the caller, and every callback runs inside dante_runtime_process on the caller's
// thread. Results are 0 on success, else an error code (a DNS-SD error passes through unchanged).

#include <cstdint>

extern "C"
{

    typedef int32_t dante_error_t;

    enum
    {
        DANTE_OK = 0,
        DANTE_ERR_NO_MEMORY = 12,
        DANTE_ERR_INVALID_PARAMETER = 22,
        DANTE_ERR_INVALID_STATE = 37,
    };

    typedef struct dapi dapi_t;
    typedef struct dante_runtime dante_runtime_t;
    typedef struct dante_env dante_env_t;
    typedef struct db_browse db_browse_t;
    typedef struct db_browse_node db_browse_node_t;
    typedef struct dr_devices dr_devices_t;
    typedef struct dr_device dr_device_t;
    typedef struct dr_device_open_config dr_device_open_config_t;

    // The kit's clock: seconds and microseconds (below 1000000).
    typedef struct
    {
        int32_t tv_sec;
        int32_t tv_usec;
    } dante_timeval_t;

    enum
    {
        DANTE_SOCKET_LIST_MAX = 64
    };

    typedef struct
    {
        unsigned count;
        int fds[DANTE_SOCKET_LIST_MAX];
    } dante_socket_list_t;

    // The sockets the caller waits on for one turn: n sockets in all, spread over the three lists.
    typedef struct
    {
        unsigned n;
        dante_socket_list_t read_fds;
        dante_socket_list_t write_fds;
        dante_socket_list_t except_fds;
    } dante_sockets_t;

    void dante_sockets_clear (dante_sockets_t* sockets);
    void dante_get_current_time (dante_timeval_t* now);

    // API instance and runtime.
    dante_error_t dapi_new (dapi_t** result);
    void dapi_delete (dapi_t* dapi);
    dante_runtime_t* dapi_get_runtime (dapi_t* dapi);
    dante_env_t* dapi_get_env (dapi_t* dapi);

    // Fills sockets with what the kit waits on and timeout with the time until its next timer.
    dante_error_t dante_runtime_get_sockets_and_timeout (dante_runtime_t* runtime, dante_sockets_t* sockets, dante_timeval_t* timeout);
    // Handles the ready sockets among the given ones and the due timers; runs the callbacks.
    dante_error_t dante_runtime_process (dante_runtime_t* runtime, const dante_sockets_t* sockets);

    // Browse.
    enum
    {
        DB_DEVICE_TYPE_MEDIA = 0x1,
        DB_DEVICE_TYPE_CONMON = 0x4,
    };

    typedef enum
    {
        DB_NODE_TYPE_DEVICE = 0,
        DB_NODE_TYPE_CHANNEL = 1,
    } db_node_type_t;

    typedef enum
    {
        DB_NODE_CHANGE_ADDED = 0,
        DB_NODE_CHANGE_MODIFIED = 1,
        DB_NODE_CHANGE_REMOVED = 2,
    } db_node_change_t;

    // Eight bytes: the manufacturer's ASCII letters, padded with zero bytes.
    typedef struct
    {
        uint8_t data[8];
    } dante_manufacturer_id_t;

    typedef struct
    {
        uint32_t interface_index; // 0: every interface
        const char* domain;       // null: the default domain
    } db_browse_config_t;

    typedef void db_browse_node_changed_fn (db_browse_t* browse, const db_browse_node_t* node, db_node_change_t change);
    typedef dante_error_t db_browse_sockets_changed_fn (db_browse_t* browse);

    dante_error_t db_browse_new (dante_env_t* env, uint32_t device_types, db_browse_t** result);
    void db_browse_delete (db_browse_t* browse);
    dante_error_t db_browse_set_max_sockets (db_browse_t* browse, unsigned max_sockets);
    void db_browse_set_context (db_browse_t* browse, void* context);
    void* db_browse_get_context (const db_browse_t* browse);
    void db_browse_set_node_changed_callback (db_browse_t* browse, db_browse_node_changed_fn* callback);
    void db_browse_set_sockets_changed_callback (db_browse_t* browse, db_browse_sockets_changed_fn* callback);
    void db_browse_set_manufacturer_filter (db_browse_t* browse, const dante_manufacturer_id_t* manufacturer);
    void db_browse_config_init_defaults (db_browse_config_t* config);
    dante_error_t db_browse_start_config (db_browse_t* browse, const db_browse_config_t* config);
    // Adds the browse's own sockets to the set.
    dante_error_t db_browse_get_sockets (const db_browse_t* browse, dante_sockets_t* sockets);

    db_node_type_t db_browse_node_get_type (const db_browse_node_t* node);
    const char* db_browse_node_get_device_name (const db_browse_node_t* node);

    // Routing devices.
    enum
    {
        DR_DEVICE_CHANGE_STATE = 0x100,
        DR_DEVICE_CHANGE_ADDRESSES = 0x800,
    };

    typedef struct
    {
        uint32_t host; // IPv4 address in network byte order; 0 for an address that is not IPv4
        uint16_t port;
    } dante_ipv4_address_t;

    typedef void dr_device_changed_fn (dr_device_t* device, uint32_t change_flags);

    dante_error_t dr_devices_new_dapi (dapi_t* dapi, dr_devices_t** result);
    void dr_devices_delete (dr_devices_t* devices);
    void dr_devices_set_context (dr_devices_t* devices, void* context);
    void* dr_devices_get_context (const dr_devices_t* devices);

    dr_device_open_config_t* dr_device_open_config_new (const char* device_name);
    void dr_device_open_config_free (dr_device_open_config_t* config);
    dante_error_t dr_device_open_with_config (dr_devices_t* devices, const dr_device_open_config_t* config, dr_device_t** result);
    void dr_device_close (dr_device_t* device);
    void dr_device_set_context (dr_device_t* device, void* context);
    void* dr_device_get_context (const dr_device_t* device);
    void dr_device_set_changed_callback (dr_device_t* device, dr_device_changed_fn* callback);
    // count: in, room in addresses; out, the number of addresses the device has (may exceed the room).
    dante_error_t dr_device_get_addresses (dr_device_t* device, unsigned* count, dante_ipv4_address_t* addresses);
}
