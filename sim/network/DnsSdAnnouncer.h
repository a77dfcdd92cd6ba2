#pragma once

// Announces the simulated network units through the running DNS-SD daemon with its command-line
// publisher: for unit N an address record "tyvo-sim-unit-N.local" -> 127.0.0.N and a service of the
// devices' type on that host with the TXT entry mf=Tyvo. The publishers run as child processes
// until stop(), which ends them by their process ids.

#include <string>
#include <vector>

#include <sys/types.h>

namespace sim
{
class DnsSdAnnouncer
{
public:
    DnsSdAnnouncer() = default;
    ~DnsSdAnnouncer();

    DnsSdAnnouncer (const DnsSdAnnouncer&) = delete;
    DnsSdAnnouncer& operator= (const DnsSdAnnouncer&) = delete;

    // Starts the publishers for one unit; they confirm in waitUntilAnnounced.
    bool announce (const std::string& name, int hostNumber, unsigned port, std::string& error);
    // Waits until every publisher has been confirmed by the daemon; false with the first failure
    // (no daemon, a refused name) or when the time ran out.
    bool waitUntilAnnounced (int timeoutMs, std::string& error);
    void stop();
    // Stops the publishers and waits until the daemon's browse no longer lists their services:
    // it keeps withdrawn ones for a moment, and the next browse must not find them.
    bool stopAndWaitUntilWithdrawn (int timeoutMs, std::string& error);

private:
    struct Publisher
    {
        pid_t pid = -1;
        int errorPipe = -1;
        std::string what, output;
        bool confirmed = false;
    };

    bool spawn (const std::vector<std::string>& argv, const std::string& what, std::string& error);

    std::vector<Publisher> publishers;
    std::vector<std::string> serviceNames;
};
} // namespace sim
