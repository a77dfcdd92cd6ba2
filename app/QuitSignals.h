#pragma once

// SIGTERM, SIGHUP and SIGINT (Ctrl+C) arrive as a call on the message thread instead of ending the
// process at once, so that they close the program the way its close button does. The signal handler
// only writes the signal's number into a pipe; the message loop reads it.

#include <array>
#include <csignal>
#include <functional>

#include <juce_core/juce_core.h>

class QuitSignals
{
public:
    // What becomes of the signals once the object is gone: the dispositions they had before, or
    // ignored, for a program that is ending with an exit code of its own, which a death from a late
    // signal would replace.
    enum class Afterwards
    {
        restore,
        ignore
    };

    // onSignal runs on the message thread, once for each signal received. The message manager must
    // exist for the life of the object. One object at a time.
    explicit QuitSignals (std::function<void (int signalNumber)> onSignal, Afterwards afterwards = Afterwards::restore);
    ~QuitSignals();

    // "SIGTERM", "SIGHUP" or "SIGINT".
    static juce::String signalName (int signalNumber);

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    void readPending (int fd);

    std::function<void (int)> onSignal;
    const Afterwards afterwards;
    int readEnd = -1;
    std::array<struct sigaction, 3> previous{};
    bool installed = false;
};
