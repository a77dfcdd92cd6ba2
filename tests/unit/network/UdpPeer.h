#pragma once

// A UDP socket on a loopback address for tests of the network transport: it stands for a device
// (bound to 127.0.0.x and a device port) or for any other sender.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

class UdpPeer
{
public:
    UdpPeer (const char* address, uint16_t port)
    {
        fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = endpoint (address, port);
        bound = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) == 0;
    }
    ~UdpPeer()
    {
        if (fd >= 0)
            ::close (fd);
    }
    UdpPeer (const UdpPeer&) = delete;
    UdpPeer& operator= (const UdpPeer&) = delete;

    bool isBound() const
    {
        return bound;
    }

    bool sendTo (const char* address, uint16_t port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to = endpoint (address, port);
        return ::sendto (fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to)) == (ssize_t) bytes.size();
    }

    // One datagram, or an empty vector when none came within the wait.
    std::vector<uint8_t> receive (int waitMs = 200)
    {
        pollfd p{ fd, POLLIN, 0 };
        if (::poll (&p, 1, waitMs) <= 0)
            return {};
        std::vector<uint8_t> bytes (65536);
        const ssize_t n = ::recv (fd, bytes.data(), bytes.size(), 0);
        bytes.resize (n > 0 ? (size_t) n : 0);
        return bytes;
    }

    static sockaddr_in endpoint (const char* address, uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons (port);
        ::inet_pton (AF_INET, address, &a.sin_addr);
        return a;
    }

private:
    int fd = -1;
    bool bound = false;
};
