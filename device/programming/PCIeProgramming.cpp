/*
 * Runs a firmware update that the driver carries out on the card. PCIeProgramEEPROM sends the
 * begin request with the image and sets status 3. PCIeWaitForCompletion then polls MISTAT through
 * PCIeGetProgrammingStatus, which stores the decoded state and progress in the device record for
 * the wait loop to read back. The wait ends on state 0 with progress 7, on the card's failure bit,
 * on a stop request, or after 5000 ms without change. On failure the abort control is sent. The
 * end request follows on every path that got past the begin, and only then is the final status
 * published.
 */
#include "device/DeviceRecord.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "platform/clock/MillisecondClock.h"

namespace
{
// The limit counts from the last change in state or progress, not from the start, so a slow run
// that keeps reporting is never cut off.
constexpr uint32_t kNoProgressLimitMs = 5000;
constexpr uint32_t kPollPeriodMs = 250;
// Between polls the loop sleeps in steps this short, so a stop request is noticed soon after it is
// made and not only at the next poll.
constexpr int kIdleSleepMs = 16;
// With state 0, this progress value counts as done.
constexpr uint8_t kProgressDone = 7;
} // namespace

bool ProgrammingThread::PCIeProgramEEPROM()
{
    DeviceRecord& row = *m_pDevice;
    CMixerAPI& mixer = *row.mixer;

    logIfOpen ("Start PCIe Programming");

    // A failed begin request ends the run with status 6, and no abort or end request is sent.
    if (mixer.SendProgramRequest (true, row.adapter, row.promChoice, row.imageData, row.imageSize) != 0)
    {
        logIfOpen ("PROGRAMSTATUS_ERROR_RESTART");
        m_nStatus = PROGRAMSTATUS_ERROR_RESTART;
        return false;
    }

    m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    const int result = PCIeWaitForCompletion();

    // The final status is published only after the end request has returned: the status display
    // deletes this thread as soon as it sees one, and a failed end request must still show.
    int32_t finalStatus = PROGRAMSTATUS_COMPLETE;
    if (result != 0)
    {
        // A result of 2 becomes timeout. A result of 1, which is a stop request or the card's
        // failure bit, becomes failure. The abort control goes out before the end request.
        finalStatus = result == 2 ? PROGRAMSTATUS_ERROR_TIMEOUT : PROGRAMSTATUS_ERROR_FAILURE;
        logIfOpen ("MISCTL: PGM_ABORT");
        mixer.SetControl (row.adapter, MISCTL, 0, PGM_ABORT);
    }

    // A failed end request overrides every outcome, including a card that finished, with status 8.
    if (mixer.SendProgramRequest (false, row.adapter, row.promChoice, row.imageData, row.imageSize) != 0)
    {
        logIfOpen ("IOCTL_MIXER_PROGRAM_END Failed!");
        m_nStatus = PROGRAMSTATUS_ERROR_FAILURE;
        return false;
    }

    if (result == 0)
        logIfOpen ("PCIe Programming Complete");

    m_nStatus = finalStatus;
    return result == 0;
}

int ProgrammingThread::PCIeWaitForCompletion()
{
    DeviceRecord& row = *m_pDevice;

    // The no-progress timer starts here, so a card that never changes its report still gets the
    // full 5000 ms.
    uint32_t lastChange = tyvoMillis();
    uint32_t previousPoll = 0;
    // Without this flag the first poll could be held back whenever the clock reads below 250 ms,
    // because previousPoll starts at 0.
    bool polled = false;
    // With 0xFF as the starting value, the first poll counts as a change unless the card reports
    // 0xFF for both fields.
    uint8_t lastState = 0xFF, lastProgress = 0xFF;

    for (;;)
    {
        if (threadShouldExit())
        {
            logIfOpen ("PCIeWaitForCompletion Stopped!");
            return 1;
        }

        const uint32_t now = tyvoMillis();
        // Unsigned subtraction survives clock wraparound. For example, lastChange 0xFFFFFF00 and
        // now 0x100 differ by 512.
        if (now - lastChange > kNoProgressLimitMs)
        {
            logIfOpen ("PCIeWaitForCompletion Timeout!");
            return 2;
        }

        if (polled && now - previousPoll < kPollPeriodMs)
        {
            tyvoSleep (kIdleSleepMs);
            continue;
        }

        previousPoll = now;
        polled = true;
        if (! PCIeGetProgrammingStatus())
        {
            logIfOpen ("PCIeGetProgrammingStatus Failure!");
            return 1;
        }

        const uint8_t state = row.pcieState, progress = row.pcieProgress;
        if (state != lastState || progress != lastProgress)
        {
            // A fresh time is read because the driver call in the poll may have taken a while.
            lastChange = tyvoMillis();
            lastState = state;
            lastProgress = progress;
        }

        // The done check comes after the change update, so reaching done on this poll needs no
        // further wait.
        if (state == 0 && progress == kProgressDone)
            return 0;

        tyvoSleep (kIdleSleepMs);
    }
}

bool ProgrammingThread::PCIeGetProgrammingStatus()
{
    DeviceRecord& row = *m_pDevice;

    uint32_t mistat = 0;
    row.mixer->GetControl (row.adapter, MISTAT, 0, &mistat);

    const auto state = (uint8_t) ((mistat >> MISTAT_STATE_SHIFT) & MISTAT_STATE_MASK);
    const auto progress = (uint8_t) ((mistat >> MISTAT_PROGRESS_SHIFT) & MISTAT_PROGRESS_MASK);

    // Only a change of state is logged. Progress is stored on every poll, because
    // PCIeWaitForCompletion compares both fields.
    if (state != row.pcieState)
    {
        row.pcieState = state;
        logIfOpen (juce::String::formatted ("MISTAT %08lx State %02x Progress %02x\n", (unsigned long) mistat, (unsigned) state,
                                            (unsigned) progress));
    }
    row.pcieProgress = progress;

    // State and progress are stored before the failure bit is checked, so the record still shows
    // the values from the failing poll.
    return (mistat & MISTAT_FAILURE) == 0;
}
