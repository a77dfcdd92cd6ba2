#pragma once

// One firmware update runs on this worker thread: the routine of the row's family sends the image
// and reports through m_nStatus and m_nProgress, which the main thread's timer reads without a lock.

#include <atomic>
#include <cstdint>

#include <juce_core/juce_core.h>

struct DeviceRecord;

enum ProgramStatus : int32_t
{
    PROGRAMSTATUS_WAITING = 0,
    PROGRAMSTATUS_ERASING = 1,
    PROGRAMSTATUS_DOWNLOADING = 2,
    PROGRAMSTATUS_PROGRAMMING = 3,
    PROGRAMSTATUS_VERIFYING = 4,
    PROGRAMSTATUS_COMPLETE = 5,
    PROGRAMSTATUS_ERROR_RESTART = 6,
    PROGRAMSTATUS_ERROR_TIMEOUT = 7,
    PROGRAMSTATUS_ERROR_FAILURE = 8
};

class ProgrammingThread : public juce::Thread
{
public:
    // Starts the thread at once.
    explicit ProgrammingThread (DeviceRecord* row);
    // Asks the routine to stop and waits until it has left through its failure path, so that a run
    // is never cut off in the middle of a driver request. The wait is bounded by the driver's answer
    // limit, and logged when it lasts beyond 1000 ms.
    ~ProgrammingThread() override;

    void run() override;

    DeviceRecord* m_pDevice = nullptr;
    std::atomic<int32_t> m_nStatus { PROGRAMSTATUS_WAITING };
    std::atomic<uint8_t> m_nProgress { 0 };

    // The SysEx units' routine.
    bool OLProgramEEPROM();

    // Talun card.
    bool TalunProgramEEPROM();
    // For the status display on the main thread: the run's status as (state, progress, error) in the
    // card's own numbering; status 3 reads the card's bank, 5 and 8 send the card its closing command.
    void TalunGetProgrammingStatus (uint8_t& state, uint8_t& progress, uint8_t& error);

    // Cards the driver programs.
    bool PCIeProgramEEPROM();
    // 0 done, 1 failure (also when the thread is asked to stop), 2 no progress for 5000 ms.
    int PCIeWaitForCompletion();
    // One poll of MISTAT; false when the card reports a failure.
    bool PCIeGetProgrammingStatus();

    JUCE_DECLARE_NON_COPYABLE (ProgrammingThread)
};
