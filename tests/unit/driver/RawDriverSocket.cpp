/*
 * Plays the driver end of a Unix stream socket for tests, serving one client at a time on a
 * background thread. Each request is a 12-byte little-endian header giving code, input length and
 * output length, followed by the input and, for one code, a trailer. Each request is stored under
 * the mutex before its reply is sent, so requests() copies everything answered so far. The reply
 * is a success byte and a host-order output length in 8 bytes, then the output, optionally sent in
 * paced pieces with extra bytes behind it. The destructor shuts both sockets down to wake the
 * blocked thread before joining it.
 */
#include "unit/driver/RawDriverSocket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Loops because recv may return fewer bytes than asked; a closed peer (0) or an error ends it with
// false, which serve takes as the client gone.
bool readExact (int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*> (data);
    while (size > 0)
    {
        const ssize_t n = ::recv (fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

// Little-endian whatever the host: bytes 01 02 00 00 give 0x201.
uint32_t le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
} // namespace

RawDriverSocket::RawDriverSocket (const std::string& folder, int number) : path (folder + "/TDMixer" + std::to_string (number))
{
    listenFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path, so the zeroed address keeps a terminator even
    // when the path is cut.
    std::strncpy (address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink (path.c_str());
    ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address);
    ::listen (listenFd, 4);
    // Started only after listen, so the first accept finds a listening socket.
    thread = std::thread ([this] { serve(); });
}

RawDriverSocket::~RawDriverSocket()
{
    ::shutdown (listenFd, SHUT_RDWR);
    // Shutting the client down wakes a recv blocked in readExact; shutting the listener down makes
    // accept fail, so serve returns and join can finish.
    const int client = clientFd.load();
    if (client >= 0)
        ::shutdown (client, SHUT_RDWR);
    thread.join();
    ::close (listenFd);
    ::unlink (path.c_str());
}

std::vector<RawRequest> RawDriverSocket::requests()
{
    std::lock_guard<std::mutex> g (lock);
    return received;
}

void RawDriverSocket::serve()
{
    // One client at a time is all these tests need.
    for (;;)
    {
        const int fd = ::accept (listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        clientFd = fd;
        for (;;)
        {
            uint8_t header[12];
            if (! readExact (fd, header, sizeof header))
                break;
            RawRequest r;
            r.code = le32 (header);
            r.outLength = le32 (header + 8);
            r.input.resize (le32 (header + 4));
            if (! readExact (fd, r.input.data(), r.input.size()))
                break;
            // For this code, with an input of at least 20 bytes, the 32-bit value at input offset
            // 16 is the length of a trailer read right after the input.
            if (r.code == 0x1D8FD8 && r.input.size() >= 20)
            {
                r.trailer.resize (le32 (r.input.data() + 16));
                if (! readExact (fd, r.trailer.data(), r.trailer.size()))
                    break;
            }
            RawAnswer a;
            if (answerFor)
                a = answerFor (r);
            else
                a.output = r.input;
            // Without answerFor the input is echoed; resize then cuts or zero-pads, so a 4-byte
            // input with outLength 6 answers those 4 bytes and two zeros.
            if (! a.outputAsIs)
                a.output.resize (r.outLength);
            {
                std::lock_guard<std::mutex> g (lock);
                received.push_back (r);
            }
            std::vector<uint8_t> reply (8);
            reply[0] = a.success ? 1 : 0;
            const uint32_t n = (uint32_t) a.output.size();
            std::memcpy (reply.data() + 4, &n, 4);
            reply.insert (reply.end(), a.output.begin(), a.output.end());
            size_t at = 0;
            for (size_t piece : a.pieces)
            {
                // A piece larger than what is left is clamped, so later pieces send nothing and
                // the final send carries any rest.
                piece = std::min (piece, reply.size() - at);
                ::send (fd, reply.data() + at, piece, MSG_NOSIGNAL);
                at += piece;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            // Extra bytes are appended only after the pieces and leave with the remainder in one
            // send.
            reply.insert (reply.end(), a.extra.begin(), a.extra.end());
            ::send (fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        }
        // Cleared before close, so the destructor reads -1 for a client that has finished.
        clientFd = -1;
        ::close (fd);
    }
}
