#include <atomic>

#include "CardProgrammingFixture.h"

// Closing the application during an update: the owner asks the thread to stop and waits, and the
// routine leaves through its failure path so that the card is not left in the middle of a run.
// These run on the real clock: the runs they stop would last seconds.
class StopRequest : public CardProgrammingTest
{
protected:
    void start (DeviceRecord& row)
    {
        thread = std::make_unique<ProgrammingThread> (&row);
        current = thread.get();
    }

    // Waits until the run has reached the given status.
    bool reaches (int32_t status)
    {
        for (int i = 0; i < 5000; ++i)
        {
            if (thread->m_nStatus.load() == status)
                return true;
            juce::Thread::sleep (1);
        }
        return false;
    }

    // A Talun card in slot 0 holding the given serial number (0xFFFFFFFF: none) and its row.
    void talunCard (DeviceRecord& row, uint32_t serial, uint32_t imageSize)
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x0061;
        card.serial = serial == 0xFFFFFFFF ? 0 : serial;
        driver.setAdapter (0, card);

        row.mixer = &mixer;
        row.talun = &talun;
        row.deviceId = 97;
        row.modelCode = 0x61;
        row.serial = serial;
        loadImage (row, imageSize, true);
    }

    TalunRegisterAccess talun { &mixer, 0 };
};

TEST_F (StopRequest, PcieRunIsAbortedAndEndedBeforeTheThreadGoes)
{
    sim::SimAdapterConfig card;
    card.deviceId = 0x0028;
    driver.setAdapter (0, card);
    sim::SimPcieTimeline slow;
    slow.eraseMs = slow.stepMs = slow.verifyMs = 2000;
    driver.setPcieTimeline (slow);

    DeviceRecord row;
    row.mixer = &mixer;
    row.deviceId = 40;
    loadImage (row, 4096, false);

    start (row);
    ASSERT_TRUE (reaches (PROGRAMSTATUS_PROGRAMMING));

    const auto before = juce::Time::getMillisecondCounter();
    thread.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u) << "the wait did not see the stop request";

    EXPECT_EQ (log.count ("PCIeWaitForCompletion Stopped!"), 1);
    EXPECT_EQ (log.count ("MISCTL: PGM_ABORT"), 1);
    EXPECT_EQ (log.count ("PCIe Programming Complete"), 0);
    const auto requests = driver.requests();
    ASSERT_GE (requests.size(), 2u);
    EXPECT_EQ (requests.back().request, "PROGRAM_END");
    EXPECT_EQ (requests[requests.size() - 2].note, "PGM_ABORT");
}

TEST_F (StopRequest, TalunDownloadIsAbortedBetweenBlocks)
{
    DeviceRecord row;
    talunCard (row, 0x613C2567, 1024 * 1024); // thousands of blocks: far longer than the test waits

    start (row);
    ASSERT_TRUE (reaches (PROGRAMSTATUS_DOWNLOADING));
    thread->signalThreadShouldExit();
    ASSERT_TRUE (thread->waitForThreadToExit (2000));

    EXPECT_EQ (thread->m_nStatus.load(), PROGRAMSTATUS_ERROR_FAILURE);
    EXPECT_LT (thread->m_nProgress.load(), 50);
    EXPECT_EQ (log.count ("TalunProgramEEPROM: Stopped before the download ended."), 1);
    const auto requests = driver.requests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().control, 158);
    EXPECT_EQ (requests.back().value, 0x0B000000u) << "the card was not told to abort";
    EXPECT_TRUE (driver.images().empty());
}

TEST_F (StopRequest, TalunSerialStoreStopsWaiting)
{
    DeviceRecord row;
    talunCard (row, 0xFFFFFFFF, 1024);
    sim::SimTalunBehaviour neverStored;
    neverStored.serialNeverDone = true; // the wait would last its full second
    driver.setTalunBehaviour (neverStored);

    std::atomic<bool> storing { false };
    driver.onRequest = [&storing] (const sim::SimRequest& r) {
        if (r.control == 158 && r.value == 0x0A000000)
            storing = true;
    };

    g_nSerialNumber = 0x613C2567;

    start (row);
    for (int i = 0; i < 5000 && ! storing; ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (storing.load());

    const auto before = juce::Time::getMillisecondCounter();
    thread->signalThreadShouldExit();
    ASSERT_TRUE (thread->waitForThreadToExit (2000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 500u);
    driver.onRequest = nullptr;

    EXPECT_EQ (thread->m_nStatus.load(), PROGRAMSTATUS_ERROR_FAILURE);
    EXPECT_EQ (log.count ("Downloading Firmware..."), 0);
    EXPECT_EQ (row.serial, 0xFFFFFFFFu);
}
