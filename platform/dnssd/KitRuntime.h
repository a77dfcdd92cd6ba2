#pragma once

// Inside the discovery kit: the runtime keeps the kit objects that wait on DNS-SD sockets, and each
// of them keeps its DNS-SD queries. A query's callback only marks it done; the query is deallocated
// after its results were handled, never from inside its own callback.

#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/dnssd/DanteApiKit.h"
#include "platform/dnssd/DnsSdInterface.h"

namespace dantekit
{
// The service type every device announces.
constexpr const char* kServiceType = "_netaudio-arc._udp";
constexpr const char* kServiceDomain = "local.";
// The TXT key that holds the manufacturer.
constexpr const char* kManufacturerKey = "mf";

struct Query
{
    DNSServiceRef ref = nullptr;
    int fd = -1;
    bool done = false;
    std::string tag; // what the query is about, for its callback

    ~Query();
};

using QueryList = std::vector<std::unique_ptr<Query>>;

// Starts a query with start(&ref); nullptr (and the DNS-SD error in *error) when it failed.
template <typename Start>
std::unique_ptr<Query> startQuery (Start&& start, DNSServiceErrorType* error)
{
    auto query = std::make_unique<Query>();
    *error = start (&query->ref);
    if (*error != kDNSServiceErr_NoError || query->ref == nullptr)
    {
        query->ref = nullptr;
        if (*error == kDNSServiceErr_NoError)
            *error = kDNSServiceErr_Unknown;
        return nullptr;
    }
    query->fd = DNSServiceRefSockFD (query->ref);
    return query;
}

// What one wait found: sockets with something to read (an end of stream included, which the DNS-SD
// client reads as the daemon gone), and sockets hung up, failed or closed with nothing to read
// (asked again, they would be ready at once, every time).
struct ReadySockets
{
    std::vector<int> readable;
    std::vector<int> hungUp;
};

// Sorts the polled read sockets into readable and hung up.
ReadySockets sortPolled (const std::vector<pollfd>& polled);

class Client
{
public:
    virtual ~Client() = default;
    virtual void addSockets (dante_sockets_t* sockets) const = 0;
    // Runs the results of the queries whose socket is readable and ends those whose socket hung up.
    virtual void process (const ReadySockets& ready) = 0;
};

// Results of every readable query of the list; a query whose socket hung up is done without asking
// the DNS-SD client. Drops the ones that are done; true when one was dropped.
bool processQueries (QueryList& queries, const ReadySockets& ready);
bool addSocket (dante_socket_list_t* list, int fd);
void addQuerySockets (const QueryList& queries, dante_sockets_t* sockets);
} // namespace dantekit

struct dante_runtime
{
    std::vector<dantekit::Client*> clients;

    void add (dantekit::Client* client)
    {
        clients.push_back (client);
    }
    void remove (dantekit::Client* client);
};

struct dante_env
{
    dante_runtime* runtime = nullptr;
};

struct dapi
{
    dante_runtime runtime;
    dante_env env;
};
