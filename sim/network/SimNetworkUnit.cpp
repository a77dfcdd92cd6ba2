/*
 * Serves two simulated unit cores over UDP on one loopback address: the main core at the device
 * port and a module core at the alternative port. start binds both sockets and starts one thread.
 * That thread polls the sockets in short turns and hands each valid datagram to its port's core.
 * After every turn it sends whatever that core has to transmit back to the port's last sender. The
 * ports belong to the thread while it runs; stop joins it before closing them.
 */
#include "sim/network/SimNetworkUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/network/NetworkUnitPorts.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace sim
{
namespace
{
constexpr uint8_t kStart = 0xF0;
constexpr uint8_t kEnd = 0xF7;
// Poll timeout, so drain runs at least this often even when nothing arrives.
constexpr int kTurnMs = 2;
// Large enough for any UDP datagram, so recvfrom never cuts one short.
constexpr size_t kDatagramMax = 65536;

// Exactly one message from F0 to F7 with 7-bit bytes between.
bool isOneMessage (const uint8_t* bytes, size_t n)
{
    // "F0 F7" with nothing between passes; two messages in one datagram fail, because the inner F7
    // and F0 are not 7-bit bytes.
    if (n < 2 || bytes[0] != kStart || bytes[n - 1] != kEnd)
        return false;
    for (size_t i = 1; i + 1 < n; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}
} // namespace

struct SimNetworkUnit::Port
{
    uint16_t number = 0;
    int fd = -1;
    std::shared_ptr<SimUnit> unit;
    // Zero until a valid datagram arrives; drain sends nothing before then.
    in_addr_t lastSender = 0;

    ~Port()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// Both cores start from the same profile; the module core is then set to its own bank and fault
// set.
SimNetworkUnit::SimNetworkUnit (const SimNetworkUnitConfig& config) :
    settings (config), core (std::make_shared<SimUnit> (config.profile)), moduleCore (std::make_shared<SimUnit> (config.profile))
{
    // The module runs from a bank of its own.
    moduleCore->poke (kRegStatus, config.profile.moduleBankFlags);
    core->setFaults (config.faults);
    // The module core serves only the module's own port: every read it gets reaches the module.
    UnitFaults moduleFaults = config.faults;
    moduleFaults.lateRead = config.faults.moduleLateRead;
    // Cleared because the module late read has already become this core's plain late read and must
    // not apply a second time.
    moduleFaults.moduleLateRead = {};
    moduleCore->setFaults (moduleFaults);
    ProgrammingFaults programming;
    programming.eraseMs = config.eraseMs;
    // Both cores erase for the same eraseMs.
    core->programming()->setFaults (programming);
    moduleCore->programming()->setFaults (programming);
}

SimNetworkUnit::~SimNetworkUnit()
{
    stop();
}

std::string SimNetworkUnit::address() const
{
    return "127.0.0." + std::to_string (settings.hostNumber);
}

bool SimNetworkUnit::start (std::string& error)
{
    // Returns nullptr after writing error; the Port's destructor then closes a socket that was
    // made but could not bind.
    auto open = [&] (uint16_t number, std::shared_ptr<SimUnit> unit) -> std::unique_ptr<Port>
    {
        auto port = std::make_unique<Port>();
        port->number = number;
        port->unit = std::move (unit);
        port->fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons (number);
        ::inet_pton (AF_INET, address().c_str(), &local.sin_addr);
        if (port->fd < 0 || ::bind (port->fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
        {
            error = "cannot bind " + address() + ":" + std::to_string (number) + ": " + std::strerror (errno);
            return nullptr;
        }
        return port;
    };
    unitPort = open (NetworkUnitPorts::kDevicePort, core);
    // The module port is tried only if the unit port bound; if either fails, neither stays bound
    // and no thread starts.
    modulePort = unitPort != nullptr ? open (NetworkUnitPorts::kAltDevicePort, moduleCore) : nullptr;
    if (modulePort == nullptr)
    {
        unitPort.reset();
        return false;
    }
    // running is set before the thread starts, so serve's first check already sees it.
    running = true;
    thread = std::thread ([this] { serve(); });
    return true;
}

void SimNetworkUnit::stop()
{
    running = false;
    // Joining before the ports are reset keeps serve off closed sockets; with no thread (start
    // failed or never called) only the resets run.
    if (thread.joinable())
        thread.join();
    unitPort.reset();
    modulePort.reset();
}

void SimNetworkUnit::serve()
{
    while (running)
    {
        pollfd entries[] = { { unitPort->fd, POLLIN, 0 }, { modulePort->fd, POLLIN, 0 } };
        // The short timeout lets the loop notice running going false and reach drain without
        // waiting for a datagram.
        if (::poll (entries, 2, kTurnMs) > 0)
        {
            if ((entries[0].revents & POLLIN) != 0)
                take (*unitPort);
            if ((entries[1].revents & POLLIN) != 0)
                take (*modulePort);
        }
        // Draining every turn sends the delayed replies and the unit's own changes even when no
        // datagram came in.
        drain (*unitPort);
        drain (*modulePort);
    }
}

void SimNetworkUnit::take (Port& port)
{
    // Sized for the largest datagram, so an oversized message arrives whole and is then refused
    // instead of truncated.
    std::vector<uint8_t> bytes (kDatagramMax);
    sockaddr_in from{};
    socklen_t fromLength = sizeof (from);
    // MSG_DONTWAIT keeps the loop from blocking if the data poll reported is no longer there.
    const ssize_t n = ::recvfrom (port.fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&from), &fromLength);
    if (n < 0)
        return;
    const std::string where = address() + ":" + std::to_string (port.number) + " ";
    if (! isOneMessage (bytes.data(), (size_t) n))
    {
        // A refused datagram neither reaches the core nor becomes the last sender.
        ++refused;
        if (onRecord)
            onRecord (where + "refused " + std::to_string (n) + " bytes");
        return;
    }
    port.lastSender = from.sin_addr.s_addr;
    // Trimmed to the received length before the core and the decoder see it.
    bytes.resize ((size_t) n);
    port.unit->receive (bytes.data(), bytes.size());
    if (onRecord)
        onRecord (where + decodeWire (bytes).describe());
}

void SimNetworkUnit::drain (Port& port)
{
    if (port.lastSender == 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons (NetworkUnitPorts::kLocalPort);
    to.sin_addr.s_addr = port.lastSender;
    // 64 KiB is kept off the stack; thread_local because each unit's serve thread drains its own
    // ports.
    static thread_local uint8_t buffer[kDatagramMax];
    for (size_t n; (n = port.unit->transmit (buffer, sizeof (buffer))) > 0;)
    {
        // One datagram per message, as a device sends them; bytes before a message go with it.
        size_t first = 0;
        // For transmitted bytes F0 a F7 F0 b F7, two datagrams of three bytes go out; a tail with
        // no F7, such as F0 a, goes as one datagram ending at the last byte.
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] == kEnd || i + 1 == n)
            {
                ::sendto (port.fd, buffer + first, i + 1 - first, 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
                first = i + 1;
            }
    }
}
} // namespace sim
