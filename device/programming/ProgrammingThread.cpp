#include "device/programming/ProgrammingThread.h"

#include "device/DeviceRecord.h"
#include "device/ProcessGlobals.h"
#include "platform/clock/MillisecondClock.h"
#include "platform/driver/DeviceIoControl.h"

namespace
{
constexpr int kStopWaitMs = 1000;
// After the stop request a routine finishes the driver request in progress and sends at most two
// more (abort, end); each is bounded by the stand-in's answer limit.
constexpr int kRequestsAfterStop = 3;
} // namespace

ProgrammingThread::ProgrammingThread (DeviceRecord* row) : juce::Thread ("PCIeProgramThead"), m_pDevice (row)
{
    startThread();
}

ProgrammingThread::ProgrammingThread (DeviceRecord* row, NotStarted) : juce::Thread ("PCIeProgramThead"), m_pDevice (row) {}

ProgrammingThread::~ProgrammingThread()
{
    // The routines look at the stop request between blocks and polls and then close the run on the
    // device (abort, end request); killing the thread instead could cut a driver request in half.
    signalThreadShouldExit();
    if (waitForThreadToExit (kStopWaitMs))
        return;

    const int lastRequestsMs = kRequestsAfterStop * (int) GetDriverAnswerLimit() + kStopWaitMs;
    logIfOpen (juce::String::formatted ("ProgrammingThread: the run has not ended %d ms after the stop request; "
                                        "waiting at most %d ms more.",
                                        kStopWaitMs, lastRequestsMs));
    const bool ended = waitForThreadToExit (lastRequestsMs);
    logIfOpen (ended ? "ProgrammingThread: the run has ended." : "ProgrammingThread: the run did not end; stopping it by force.");
    stopThread (0);
}

void ProgrammingThread::run()
{
    if (! isCardRow (*m_pDevice))
        OLProgramEEPROM();
    else if (isTalunRow (*m_pDevice))
        TalunProgramEEPROM();
    else
        PCIeProgramEEPROM();
}

uint32_t ProgrammingThread::BeginDownload (uint32_t packets)
{
    m_nStatus = PROGRAMSTATUS_DOWNLOADING;
    logIfOpen ("Downloading Firmware...");
    const uint32_t start = tyvoMillis();
    logIfOpen (juce::String::formatted ("Number Of Packets: %d", (int) packets));
    return start;
}

void ProgrammingThread::LogDownloadTime (uint32_t start)
{
    const uint32_t t = tyvoMillis() - start;
    logIfOpen (juce::String::formatted ("Download took: %02d:%02d:%02d.%03d", (int) (t / 3600000), (int) ((t / 60000) % 60),
                                        (int) ((t / 1000) % 60), (int) (t % 1000)));
}
