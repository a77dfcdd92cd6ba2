#include "platform/driver/DeviceIoControl.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// No driver answer is near this; a larger length means the stream is out of step.
constexpr uint32_t kMaxAnswer = 1u << 20;

constexpr DWORD kDefaultAnswerLimitMs = 3000;
std::atomic<DWORD> answerLimitMs{ kDefaultAnswerLimitMs };

using Clock = std::chrono::steady_clock;

struct DriverHandle
{
    int fd = -1;
    std::mutex lock; // one request and its answer at a time on the stream
};

// Waits until the socket is ready for the events or the deadline passed.
bool waitFor (int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waiting{ fd, events, 0 };
        const int ready = ::poll (&waiting, 1, (int) left);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// The pieces still to move: drops the first n bytes and the pieces left empty.
void advance (iovec*& pieces, int& count, size_t n)
{
    while (count > 0 && n >= pieces->iov_len)
    {
        n -= pieces->iov_len;
        ++pieces;
        --count;
    }
    if (count > 0)
    {
        pieces->iov_base = static_cast<uint8_t*> (pieces->iov_base) + n;
        pieces->iov_len -= n;
    }
}

// Sends the pieces as one stream of bytes: one call, unless the socket's buffer fills.
bool sendPieces (int fd, iovec* pieces, int count, Clock::time_point deadline)
{
    advance (pieces, count, 0);
    while (count > 0)
    {
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = (size_t) count;
        const ssize_t n = ::sendmsg (fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (! waitFor (fd, POLLOUT, deadline))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        advance (pieces, count, (size_t) n);
    }
    return true;
}

// Waits for bytes, then takes what has come into the pieces in one call: 0 when the stream ended,
// failed or the deadline passed.
size_t receiveSome (int fd, iovec* pieces, int count, Clock::time_point deadline)
{
    for (;;)
    {
        if (! waitFor (fd, POLLIN, deadline))
            return 0;
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = (size_t) count;
        const ssize_t n = ::recvmsg (fd, &message, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return n > 0 ? (size_t) n : 0;
    }
}

bool receiveAll (int fd, void* data, size_t size, Clock::time_point deadline)
{
    iovec piece{ data, size };
    iovec* pieces = &piece;
    int count = 1;
    advance (pieces, count, 0);
    while (count > 0)
    {
        const size_t n = receiveSome (fd, pieces, count, deadline);
        if (n == 0)
            return false;
        advance (pieces, count, n);
    }
    return true;
}

void putLE32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (8 * i));
}

uint32_t getLE32 (const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}

// "\\.\TDMixer<n>" with n a decimal number; anything else is not a device we know.
bool mixerNumber (LPCWSTR name, std::string& number)
{
    static const wchar_t prefix[] = L"\\\\.\\TDMixer";
    const size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
    if (name == nullptr || std::wcsncmp (name, prefix, prefixLength) != 0)
        return false;
    number.clear();
    for (const wchar_t* p = name + prefixLength; *p != 0; ++p)
    {
        if (*p < L'0' || *p > L'9' || number.size() >= 3)
            return false;
        number += (char) *p;
    }
    return ! number.empty();
}

std::string driverFolder()
{
    const char* dir = std::getenv ("TYVO_DRIVER_DIR");
    return (dir != nullptr && *dir != 0) ? std::string (dir) : std::string ("/run/tyvo");
}
} // namespace

HANDLE CreateFileW (LPCWSTR fileName, DWORD, DWORD, void*, DWORD, DWORD, HANDLE)
{
    std::string number;
    if (! mixerNumber (fileName, number))
        return INVALID_HANDLE_VALUE;

    const std::string path = driverFolder() + "/TDMixer" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return INVALID_HANDLE_VALUE;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
    {
        ::close (fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* handle = new DriverHandle();
    handle->fd = fd;
    return handle;
}

BOOL DeviceIoControl (HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned,
                      void* overlapped)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (device == INVALID_HANDLE_VALUE || device == nullptr || overlapped != nullptr)
        return 0;
    if ((inSize > 0 && inBuffer == nullptr) || (outSize > 0 && outBuffer == nullptr))
        return 0;

    auto* handle = static_cast<DriverHandle*> (device);
    std::lock_guard<std::mutex> guard (handle->lock);

    // The driver reads the image from the address in the record; the other side of a socket cannot.
    const void* image = nullptr;
    uint32_t imageSize = 0;
    if (code == DRIVER_IO_PROGRAM_START_CODE && inSize >= 20)
    {
        const auto* record = static_cast<const uint8_t*> (inBuffer);
        uint64_t address = 0;
        std::memcpy (&address, record + 8, sizeof address);
        imageSize = getLE32 (record + 16);
        image = reinterpret_cast<const void*> (address);
        // Refused before anything is sent, so the stream stays in step for the next request.
        if (imageSize > 0 && image == nullptr)
            return 0;
    }

    // A driver that stops answering fails the request after the limit, as a dead driver would; the
    // stream is then out of step, so the socket is shut and every later request fails at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds (answerLimitMs.load());
    const auto broken = [handle]
    {
        ::shutdown (handle->fd, SHUT_RDWR);
        return 0;
    };

    // The request goes out as one send; its header, record and image are pieces of it.
    uint8_t header[12];
    putLE32 (header, code);
    putLE32 (header + 4, inSize);
    putLE32 (header + 8, outSize);
    iovec request[] = { { header, sizeof header }, { inBuffer, inSize }, { const_cast<void*> (image), imageSize } };
    if (! sendPieces (handle->fd, request, 3, deadline))
        return broken();

    // The answer comes back as one receive where the driver sent it whole: its 8 bytes and the
    // output, up to what the caller has room for, in the same call.
    uint8_t answer[8];
    auto* output = static_cast<uint8_t*> (outBuffer);
    size_t got = 0; // answer and output bytes taken so far
    bool lengthKnown = false;
    uint32_t length = 0, kept = 0;
    while (! lengthKnown || got < sizeof answer + kept)
    {
        iovec pieces[2];
        int count = 0;
        if (got < sizeof answer)
            pieces[count++] = { answer + got, sizeof answer - got };
        const size_t outputGot = got > sizeof answer ? got - sizeof answer : 0;
        const size_t room = (lengthKnown ? kept : outSize) - outputGot;
        if (room > 0)
            pieces[count++] = { output + outputGot, room };
        const size_t n = receiveSome (handle->fd, pieces, count, deadline);
        if (n == 0)
            return broken();
        got += n;
        if (! lengthKnown && got >= sizeof answer)
        {
            length = getLE32 (answer + 4);
            if (length > kMaxAnswer)
                return broken();
            kept = length < outSize ? length : outSize;
            lengthKnown = true;
            // Bytes beyond the answer put the stream out of step.
            if (got > sizeof answer + kept)
                return broken();
        }
    }
    const uint32_t success = getLE32 (answer);

    // Take the whole answer off the stream even if it is longer than the caller's buffer, so the
    // next request starts in step.
    std::vector<uint8_t> rest (length - kept);
    if (! rest.empty() && ! receiveAll (handle->fd, rest.data(), rest.size(), deadline))
        return broken();

    if (bytesReturned != nullptr)
        *bytesReturned = kept;
    return success != 0 ? 1 : 0;
}

void SetDriverAnswerLimit (DWORD milliseconds)
{
    answerLimitMs.store (milliseconds);
}

DWORD GetDriverAnswerLimit()
{
    return answerLimitMs.load();
}

BOOL CloseHandle (HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return 0;
    auto* driver = static_cast<DriverHandle*> (handle);
    ::close (driver->fd);
    delete driver;
    return 1;
}
