#pragma once

// Moves the test program into a network namespace of its own with only loopback up, so that it can
// bind the network transport's fixed UDP port and use any 127.0.0.x address without meeting
// another program on this machine. Needs root. Call it before the program starts any thread: a
// thread started earlier stays in the machine's namespace.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

inline bool enterPrivateNetwork (std::string& error)
{
    if (::unshare (CLONE_NEWNET) != 0)
    {
        error = std::string ("unshare (CLONE_NEWNET) failed: ") + std::strerror (errno) + " (the test needs root)";
        return false;
    }
    const int s = ::socket (AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl (s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = (short) (request.ifr_flags | IFF_UP), ::ioctl (s, SIOCSIFFLAGS, &request) == 0);
    if (! up)
        error = std::string ("cannot bring loopback up: ") + std::strerror (errno);
    if (s >= 0)
        ::close (s);
    return up;
}

// Registered by a test program whose tests need the private network: every test fails when it
// cannot be entered.
class PrivateNetworkEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE (enterPrivateNetwork (error)) << error;
    }
};
