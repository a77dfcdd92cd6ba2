// The discovery kit's runtime with DNS-SD sockets that are quiet, have something to read, or are hung
// up: a hung-up socket is ready at every wait, so its query must end rather than be asked again.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/dnssd/KitRuntime.h"

namespace
{
// Both ends of a stream socket pair; the test plays the daemon's end.
struct SocketPair
{
    int ours = -1, daemon = -1;

    SocketPair()
    {
        int fds[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM, 0, fds) == 0)
        {
            ours = fds[0];
            daemon = fds[1];
        }
    }
    ~SocketPair()
    {
        closeDaemon();
        if (ours >= 0)
            ::close (ours);
    }
    void closeDaemon()
    {
        if (daemon >= 0)
            ::close (daemon);
        daemon = -1;
    }
    bool daemonWrites()
    {
        return ::write (daemon, "x", 1) == 1;
    }
};

class RecordingClient final : public dantekit::Client
{
public:
    std::vector<int> fds;
    std::vector<dantekit::ReadySockets> calls;

    void addSockets (dante_sockets_t* sockets) const override
    {
        for (int fd : fds)
            dantekit::addSocket (&sockets->read_fds, fd);
    }
    void process (const dantekit::ReadySockets& ready) override
    {
        calls.push_back (ready);
    }
};

TEST (KitRuntime, AHungUpSocketIsToldApartFromOneWithSomethingToRead)
{
    SocketPair quiet, written, ended;
    ASSERT_TRUE (written.daemonWrites());
    ended.closeDaemon(); // its end of stream is there to read
    // A stream socket with no connection is hung up, with nothing to read.
    const int hungUp = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (hungUp, 0);

    dapi_t* api = nullptr;
    ASSERT_EQ (dapi_new (&api), DANTE_OK);
    RecordingClient client;
    client.fds = { quiet.ours, written.ours, ended.ours, hungUp };
    dapi_get_runtime (api)->add (&client);
    dante_sockets_t sockets{};
    dante_sockets_clear (&sockets);
    client.addSockets (&sockets);

    EXPECT_EQ (dante_runtime_process (dapi_get_runtime (api), &sockets), DANTE_OK);
    ASSERT_EQ (client.calls.size(), 1u);
    EXPECT_EQ (client.calls[0].readable, (std::vector<int>{ written.ours, ended.ours }));
    EXPECT_EQ (client.calls[0].hungUp, (std::vector<int>{ hungUp }));
    dapi_get_runtime (api)->remove (&client);
    dapi_delete (api);
    ::close (hungUp);
}

TEST (KitRuntime, AQueryWhoseSocketHungUpIsDropped)
{
    SocketPair alive, gone;
    dantekit::QueryList queries;
    for (int fd : { alive.ours, gone.ours })
    {
        queries.push_back (std::make_unique<dantekit::Query>());
        queries.back()->fd = fd;
    }
    dantekit::ReadySockets ready;
    ready.hungUp = { gone.ours };

    EXPECT_TRUE (dantekit::processQueries (queries, ready));
    ASSERT_EQ (queries.size(), 1u);
    EXPECT_EQ (queries[0]->fd, alive.ours);
    dante_sockets_t sockets{};
    dante_sockets_clear (&sockets);
    dantekit::addQuerySockets (queries, &sockets);
    EXPECT_EQ (sockets.read_fds.count, 1u) << "the hung-up socket is not waited on again";
}
} // namespace
