/*
 * Turns SIGTERM, SIGHUP and SIGINT into message-thread calls through a pipe. The handler writes
 * each signal's number as one byte to the write end, which is kept in an atomic. readPending,
 * called by the JUCE Linux event loop when the read end is ready, turns each byte back into an
 * onSignal call. The constructor installs the handler only after the pipe and its callback exist,
 * and the destructor resets the dispositions before it closes the pipe.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr std::array<int, 3> quitSignals{ SIGTERM, SIGHUP, SIGINT };

std::atomic<int> signalWriteEnd{ -1 };

void onQuitSignal (int signalNumber)
{
    // Only async-signal-safe calls here. A full pipe already holds a pending request.
    const auto savedErrno = errno;
    // Each of the three numbers fits in one byte, so one byte stands for one signal.
    const auto byte = static_cast<unsigned char> (signalNumber);
    const int fd = signalWriteEnd.load();
    if (fd >= 0 && ::write (fd, &byte, 1) < 0)
    {
    }
    // Restored because the interrupted code may be about to read errno when the signal lands.
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> handler, Afterwards whenGone) : onSignal (std::move (handler)), afterwards (whenGone)
{
    int fds[2];
    // On failure installed stays false, so the signals keep their dispositions and the destructor
    // does nothing.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = fds[0];
    signalWriteEnd = fds[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd) { readPending (fd); });

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], &action, &previous[i]);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (! installed)
        return;

    struct sigaction ignored
    {
    };
    ignored.sa_handler = SIG_IGN;
    sigemptyset (&ignored.sa_mask);
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], afterwards == Afterwards::ignore ? &ignored : &previous[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalWriteEnd.exchange (-1));
    ::close (readEnd);
}

juce::String QuitSignals::signalName (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        default: return "signal " + juce::String (signalNumber);
    }
}

void QuitSignals::readPending (int fd)
{
    // Drain first: the handler may run a modal loop that polls this pipe again.
    juce::Array<int> received;
    unsigned char bytes[16];
    for (;;)
    {
        const auto count = ::read (fd, bytes, sizeof (bytes));
        // Ends when the non-blocking pipe is empty, where the read gives -1, and on end of file or
        // any error.
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            received.add (bytes[i]);
    }

    for (const auto signalNumber : received)
        onSignal (signalNumber);
}
