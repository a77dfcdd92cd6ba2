#include <atomic>
#include <chrono>
#include <future>

#include "integration/card_programming/CardProgrammingFixture.h"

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

    // A DX16e card in slot 0 whose erase, steps and verify take two seconds each, and its row.
    void slowCard (DeviceRecord& row)
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x0028;
        driver.setAdapter (0, card);
        sim::SimPcieTimeline slow;
        slow.eraseMs = slow.stepMs = slow.verifyMs = 2000;
        driver.setPcieTimeline (slow);

        row.mixer = &mixer;
        row.deviceId = 40;
        loadImage (row, 4096, false);
    }

    TalunRegisterAccess talun{ &mixer, 0 };
};

TEST_F (StopRequest, PcieRunIsAbortedAndEndedBeforeTheThreadGoes)
{
    DeviceRecord row;
    slowCard (row);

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

    std::atomic<bool> storing{ false };
    driver.onRequest = [&storing] (const sim::SimRequest& r)
    {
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

namespace
{
// The stand-in's answer limit for one test.
struct ScopedAnswerLimit
{
    explicit ScopedAnswerLimit (DWORD ms) : saved (GetDriverAnswerLimit())
    {
        SetDriverAnswerLimit (ms);
    }
    ~ScopedAnswerLimit()
    {
        SetDriverAnswerLimit (saved);
    }
    DWORD saved;
};
} // namespace

// A driver that stops answering in the middle of a run: the request fails after the stand-in's
// limit, and the owner's wait for the thread ends with it, logged, instead of hanging the shutdown.
TEST_F (StopRequest, ShutdownWaitIsBoundedWhenTheDriverStopsAnswering)
{
    const ScopedAnswerLimit limit (1500);
    DeviceRecord row;
    slowCard (row);
    auto hang = fault ("GET_CONTROL", MISTAT, -1, 2, 1);
    hang.hang = true;
    driver.addFault (hang);
    std::atomic<bool> hung{ false };
    driver.onRequest = [&hung] (const sim::SimRequest& r) { hung = hung || r.note == "fault, no answer"; };

    start (row);
    for (int i = 0; i < 5000 && ! hung; ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (hung.load());

    // The owner's wait runs beside the test, so that a wait without bound fails here instead of
    // hanging the test program.
    const auto before = juce::Time::getMillisecondCounter();
    auto owner = std::async (std::launch::async, [this] { thread.reset(); });
    if (owner.wait_for (std::chrono::seconds (8)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the owner's wait did not end";
        driver.stop(); // lets the request go, so that the test can end
    }
    owner.get();
    const auto waited = juce::Time::getMillisecondCounter() - before;
    driver.onRequest = nullptr;

    EXPECT_GE (waited, 1000u);
    EXPECT_LT (waited, 4000u);
    EXPECT_EQ (log.count ("ProgrammingThread: the run has not ended 1000 ms after the stop request; waiting at most 5500 ms more."), 1);
    EXPECT_EQ (log.count ("ProgrammingThread: the run has ended."), 1);
    EXPECT_EQ (log.count ("PCIeWaitForCompletion Stopped!"), 1);

    // The handle is dead after the time-out: later requests fail at once.
    uint32_t value = 0;
    const auto again = juce::Time::getMillisecondCounter();
    EXPECT_EQ (mixer.GetControl (0, MIXER_CONTROL_DRIVER_VERSION, 0, &value), 1);
    EXPECT_LT (juce::Time::getMillisecondCounter() - again, 100u);
}
