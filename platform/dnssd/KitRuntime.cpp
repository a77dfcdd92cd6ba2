#include "platform/dnssd/KitRuntime.h"

#include <algorithm>
#include <ctime>
#include <new>

#include <poll.h>

#include "platform/dnssd/DnsSdLoader.h"

namespace dantekit
{
namespace
{
// The kit has no timers of its own; it still asks for a turn this often, so that a caller's
// deadline is never overshot by more than this while the sockets stay quiet.
constexpr int32_t kTurnMicroseconds = 100000;

bool contains (const dante_socket_list_t& list, int fd)
{
    return std::find (list.fds, list.fds + list.count, fd) != list.fds + list.count;
}
} // namespace

Query::~Query()
{
    if (ref != nullptr)
        DNSServiceRefDeallocate (ref);
}

bool addSocket (dante_socket_list_t* list, int fd)
{
    if (fd < 0 || contains (*list, fd))
        return true;
    if (list->count == DANTE_SOCKET_LIST_MAX)
        return false;
    list->fds[list->count++] = fd;
    return true;
}

void addQuerySockets (const QueryList& queries, dante_sockets_t* sockets)
{
    for (const auto& q : queries)
        if (! q->done)
            addSocket (&sockets->read_fds, q->fd);
    sockets->n = sockets->read_fds.count + sockets->write_fds.count + sockets->except_fds.count;
}

ReadySockets sortPolled (const std::vector<pollfd>& polled)
{
    ReadySockets ready;
    for (const auto& p : polled)
        if ((p.revents & POLLIN) != 0)
            ready.readable.push_back (p.fd);
        else if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            ready.hungUp.push_back (p.fd);
    return ready;
}

bool processQueries (QueryList& queries, const ReadySockets& ready)
{
    const auto has = [] (const std::vector<int>& fds, int fd) { return std::find (fds.begin(), fds.end(), fd) != fds.end(); };
    // Callbacks may start new queries on the list: walk it by index, new ones wait for the next turn.
    const size_t existing = queries.size();
    for (size_t i = 0; i < existing; ++i)
    {
        Query& q = *queries[i];
        if (q.done)
            continue;
        if (has (ready.hungUp, q.fd))
            q.done = true; // the daemon went away; nothing will come on this socket again
        else if (has (ready.readable, q.fd) && DnsSdProcessResult (q.ref) != kDNSServiceErr_NoError)
            q.done = true; // the daemon went away; this query will not answer again
    }
    const auto before = queries.size();
    queries.erase (std::remove_if (queries.begin(), queries.end(), [] (const auto& q) { return q->done; }), queries.end());
    return queries.size() != before;
}
} // namespace dantekit

void dante_runtime::remove (dantekit::Client* client)
{
    clients.erase (std::remove (clients.begin(), clients.end(), client), clients.end());
}

extern "C"
{

    void dante_sockets_clear (dante_sockets_t* sockets)
    {
        sockets->n = 0;
        sockets->read_fds.count = sockets->write_fds.count = sockets->except_fds.count = 0;
    }

    void dante_get_current_time (dante_timeval_t* now)
    {
        timespec t{};
        ::clock_gettime (CLOCK_MONOTONIC, &t);
        now->tv_sec = (int32_t) t.tv_sec;
        now->tv_usec = (int32_t) (t.tv_nsec / 1000);
    }

    dante_error_t dapi_new (dapi_t** result)
    {
        if (result == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        *result = new (std::nothrow) dapi;
        if (*result == nullptr)
            return DANTE_ERR_NO_MEMORY;
        (*result)->env.runtime = &(*result)->runtime;
        return DANTE_OK;
    }

    void dapi_delete (dapi_t* dapi)
    {
        delete dapi;
    }

    dante_runtime_t* dapi_get_runtime (dapi_t* dapi)
    {
        return &dapi->runtime;
    }

    dante_env_t* dapi_get_env (dapi_t* dapi)
    {
        return &dapi->env;
    }

    dante_error_t dante_runtime_get_sockets_and_timeout (dante_runtime_t* runtime, dante_sockets_t* sockets, dante_timeval_t* timeout)
    {
        if (runtime == nullptr || sockets == nullptr || timeout == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        for (const auto* client : runtime->clients)
            client->addSockets (sockets);
        timeout->tv_sec = 0;
        timeout->tv_usec = dantekit::kTurnMicroseconds;
        return DANTE_OK;
    }

    dante_error_t dante_runtime_process (dante_runtime_t* runtime, const dante_sockets_t* sockets)
    {
        if (runtime == nullptr || sockets == nullptr)
            return DANTE_ERR_INVALID_PARAMETER;
        // The caller's wait says some socket may be ready; ask each again without waiting, since handing
        // a socket with nothing to read to the DNS-SD client would block.
        std::vector<pollfd> polled;
        for (unsigned i = 0; i < sockets->read_fds.count; ++i)
            polled.push_back ({ sockets->read_fds.fds[i], POLLIN, 0 });
        if (polled.empty() || ::poll (polled.data(), (nfds_t) polled.size(), 0) <= 0)
            return DANTE_OK;
        const dantekit::ReadySockets ready = dantekit::sortPolled (polled);
        if (ready.readable.empty() && ready.hungUp.empty())
            return DANTE_OK;
        // A callback may close a device: walk a copy and skip the clients that went away.
        const auto clients = runtime->clients;
        for (auto* client : clients)
            if (std::find (runtime->clients.begin(), runtime->clients.end(), client) != runtime->clients.end())
                client->process (ready);
        return DANTE_OK;
    }
}
