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
    std::atomic<int32_t> m_nStatus{ PROGRAMSTATUS_WAITING };
    std::atomic<uint8_t> m_nProgress{ 0 };

    // The SysEx units' routine: true when the run ended complete, or handed over to a unit that
    // programs itself (status 3).
    bool OLProgramEEPROM();
    // Waits for the unit's register 9 after an erase, a block or a verify request: 0 done, else
    // its status bits (REG_PGMSTAT_*) or DEVICE_TIMEOUT. With ownAnswer, done is taken only from the
    // target's answer to a read sent during the wait, never from the mirror alone.
    uint8_t OLWaitForCompletion (uint32_t timeoutMs, bool verify, bool showProgress, bool ownAnswer = false);
    static bool OLVerifyPacket (const uint8_t* received, const uint8_t* expected);
    static constexpr uint8_t DEVICE_TIMEOUT = 0x20;
    static constexpr uint32_t OL_ERASE_TIMEOUT_MS = 12000;
    static constexpr uint32_t OL_PACKET_TIMEOUT_MS = 1000;
    // How long a unit may program an image of imageSize bytes by itself (status 3) before the run
    // counts as failed.
    static uint32_t SelfProgrammingLimitMs (uint32_t imageSize);

    // Kept by the status display on the main thread: when it first saw status 3.
    bool m_bSelfProgrammingSeen = false;
    uint32_t m_nSelfProgrammingSince = 0;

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

private:
    // The SysEx and Talun downloads: status 2, the number of blocks in the log; the start time.
    uint32_t BeginDownload (uint32_t packets);
    static void LogDownloadTime (uint32_t start);

    // The SysEx run up to its last status, which OLProgramEEPROM publishes.
    int32_t OLProgramSteps();
    int32_t OLVerify (uint32_t packets);

protected:
    // For stand-ins that report statuses without a routine: the thread is not started.
    struct NotStarted
    {
    };
    ProgrammingThread (DeviceRecord* row, NotStarted);

private:
    JUCE_DECLARE_NON_COPYABLE (ProgrammingThread)
};
