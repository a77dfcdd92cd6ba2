/*
 * Publishes simulated units through the system DNS-SD daemon by running its command-line publisher
 * as child processes: one for the host's address record and one for the service, each with its
 * error output piped back here. announce starts them, and waitUntilAnnounced reads those pipes
 * until each publisher prints its confirmation. stop kills and reaps them.
 * stopAndWaitUntilWithdrawn then runs the browser repeatedly until none of the announced service
 * names is listed. The names outlive stop so that withdrawal can still be checked after the
 * publishers are gone.
 */
#include "sim/network/DnsSdAnnouncer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// posix_spawnp is handed the parent's environment, so the children inherit this process's
// variables, PATH included.
extern char** environ;

namespace sim
{
namespace
{
constexpr const char* kPublisher = "avahi-publish";
constexpr const char* kBrowser = "avahi-browse";
constexpr const char* kServiceType = "_netaudio-arc._udp";
constexpr const char* kManufacturerEntry = "mf=Tyvo";
constexpr const char* kConfirmation = "Established under name";

// Unit N is published under a .local host name built from N; announce pairs it with the address
// 127.0.0.N.
std::string hostName (int hostNumber)
{
    return "tyvo-sim-unit-" + std::to_string (hostNumber) + ".local";
}

// Starts argv[0] with `piped` into a pipe whose read end is returned and `silenced` to /dev/null.
bool spawnPiped (const char* const* argv, int piped, int silenced, pid_t& pid, int& readEnd, std::string& error)
{
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy of the write end, which
    // loses the flag, reaches it.
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        error = std::string ("pipe: ") + std::strerror (errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], piped);
    posix_spawn_file_actions_addopen (&actions, silenced, "/dev/null", O_WRONLY, 0);
    // posix_spawnp searches PATH and returns its error number instead of setting errno, hence
    // strerror (result) below.
    const int result = ::posix_spawnp (&pid, argv[0], &actions, nullptr, const_cast<char* const*> (argv), environ);
    // After this the parent closes its own write end, so reads on the read end see end of file as
    // soon as the child exits.
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (result != 0)
    {
        ::close (pipeEnds[0]);
        error = std::string ("cannot start ") + argv[0] + ": " + std::strerror (result);
        return false;
    }
    readEnd = pipeEnds[0];
    return true;
}
} // namespace

DnsSdAnnouncer::~DnsSdAnnouncer()
{
    stop();
}

bool DnsSdAnnouncer::announce (const std::string& name, int hostNumber, unsigned port, std::string& error)
{
    const std::string host = hostName (hostNumber);
    const std::string address = "127.0.0." + std::to_string (hostNumber);
    // The name is kept even if a spawn below fails, and it stays after stop for
    // stopAndWaitUntilWithdrawn to look for.
    serviceNames.push_back (name);
    // The service publisher starts only when the address publisher did; both are confirmed later
    // in waitUntilAnnounced.
    return spawn ({ kPublisher, "-a", "-R", host, address }, "address " + host, error) &&
           spawn ({ kPublisher, "-s", "-H", host, name, kServiceType, std::to_string (port), kManufacturerEntry }, "service " + name,
                  error);
}

bool DnsSdAnnouncer::spawn (const std::vector<std::string>& argv, const std::string& what, std::string& error)
{
    // The pointers borrow argv's strings, which live through the spawn inside this call; the list
    // ends with the null entry that spawn requires.
    std::vector<const char*> args;
    for (const auto& a : argv)
        args.push_back (a.c_str());
    args.push_back (nullptr);
    Publisher p;
    p.what = what;
    // The publisher confirms on its error output.
    if (! spawnPiped (args.data(), STDERR_FILENO, STDOUT_FILENO, p.pid, p.errorPipe, error))
        return false;
    // Only started publishers are kept, so a failed start leaves nothing for stop to kill or
    // close.
    publishers.push_back (p);
    return true;
}

bool DnsSdAnnouncer::waitUntilAnnounced (int timeoutMs, std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // The poll set is rebuilt each turn from the publishers not yet confirmed, so a confirmed
        // publisher's pipe is no longer read.
        std::vector<pollfd> waiting;
        for (const auto& p : publishers)
            if (! p.confirmed)
                waiting.push_back ({ p.errorPipe, POLLIN, 0 });
        if (waiting.empty())
            return true;
        // Each poll waits only for the time left, so the whole wait stays near timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            error = "the DNS-SD daemon did not confirm the announcements in time";
            return false;
        }
        ::poll (waiting.data(), (nfds_t) waiting.size(), (int) left.count());
        for (auto& p : publishers)
            for (const auto& w : waiting)
                if (w.fd == p.errorPipe && (w.revents & (POLLIN | POLLHUP)) != 0)
                {
                    char buffer[512];
                    const ssize_t n = ::read (p.errorPipe, buffer, sizeof (buffer));
                    // End of file or a read error means the publisher ended before confirming; its
                    // collected output, if any, becomes the reason.
                    if (n <= 0)
                    {
                        error = p.what + ": " + (p.output.empty() ? std::string ("publisher ended") : p.output);
                        return false;
                    }
                    // Output accumulates across reads, so a confirmation split over two reads is
                    // still found.
                    p.output.append (buffer, (size_t) n);
                    p.confirmed = p.output.find (kConfirmation) != std::string::npos;
                }
    }
}

void DnsSdAnnouncer::stop()
{
    for (auto& p : publishers)
    {
        // waitpid after SIGTERM reaps the child so no zombie is left behind.
        if (p.pid > 0)
        {
            ::kill (p.pid, SIGTERM);
            ::waitpid (p.pid, nullptr, 0);
        }
        if (p.errorPipe >= 0)
            ::close (p.errorPipe);
    }
    // Clearing makes a second call, as from the destructor, do nothing; serviceNames is kept.
    publishers.clear();
}

namespace
{
// One pass of the daemon's browse of the devices' type, in its parsable form, or false.
bool browseOnce (std::string& output, std::string& error)
{
    const char* argv[] = { kBrowser, "-t", "-p", "-k", kServiceType, nullptr };
    pid_t pid = -1;
    int readEnd = -1;
    // Here stdout is piped and stderr silenced, the reverse of the publishers.
    if (! spawnPiped (argv, STDOUT_FILENO, STDERR_FILENO, pid, readEnd, error))
        return false;
    // -t ends the browse once the daemon's cache is listed; the read ends with it.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read (readEnd, buffer, sizeof (buffer))) > 0)
        output.append (buffer, (size_t) n);
    ::close (readEnd);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return true;
}
} // namespace

bool DnsSdAnnouncer::stopAndWaitUntilWithdrawn (int timeoutMs, std::string& error)
{
    // The publishers are stopped first, so none remains running while the browse waits for the
    // names to go.
    stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        std::string listed;
        if (! browseOnce (listed, error))
            return false;
        bool anyLeft = false;
        for (const auto& name : serviceNames)
            anyLeft = anyLeft || listed.find (";" + name + ";") != std::string::npos;
        if (! anyLeft)
        {
            // Cleared only once all are gone, so a wait that timed out can be repeated with the
            // same names.
            serviceNames.clear();
            return true;
        }
        // The deadline is checked after a browse, so at least one browse runs even with a timeout
        // of zero.
        if (std::chrono::steady_clock::now() > deadline)
        {
            error = "the DNS-SD daemon still lists the withdrawn services";
            return false;
        }
        ::usleep (100 * 1000);
    }
}
} // namespace sim
