#include <atomic>

#include "integration/card_programming/CardProgrammingFixture.h"

namespace
{
constexpr int kAdapter = 2;

struct PcieCase
{
    const char* name;
    sim::SimPcieTimeline timeline;
    std::vector<sim::SimFault> faults;
    int32_t status;
    std::vector<juce::String> logged; // each exactly once
    std::vector<juce::String> notLogged;
    bool aborted;         // MISCTL := PGM_ABORT before the end request
    int mistatReads = -1; // -1: not checked
};

sim::SimPcieTimeline timeline (uint32_t stepMs, int stallAt = -1, int failAt = -1)
{
    sim::SimPcieTimeline t;
    t.eraseMs = t.stepMs = t.verifyMs = stepMs;
    t.stallAtStep = stallAt;
    t.failAtStep = failAt;
    return t;
}
} // namespace

class PCIeProgramming : public CardProgrammingTest
{
protected:
    void SetUp() override
    {
        CardProgrammingTest::SetUp();
        insertCard();

        row.kind = 0;
        row.mixer = &mixer;
        row.adapter = kAdapter;
        row.deviceId = 40;
        row.modelCode = 0x28;
        row.promChoice = 1;
        loadImage (row, 100000, false);
    }

    // A fresh card: an end request the driver refused leaves its run open.
    void insertCard()
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x0028;
        card.serial = 0x28A12345;
        driver.setAdapter (kAdapter, card);
    }

    FakeClock clock;
    DeviceRecord row;
};

TEST_F (PCIeProgramming, EveryOutcomeEndsWithItsStatusLogAndRequests)
{
    const juce::String complete = "PCIe Programming Complete", abort = "MISCTL: PGM_ABORT";
    const juce::String timeout = "PCIeWaitForCompletion Timeout!", failure = "PCIeGetProgrammingStatus Failure!";

    const PcieCase cases[] = {
        { "completes", timeline (400), {}, PROGRAMSTATUS_COMPLETE, { "Start PCIe Programming", complete }, { abort }, false },
        { "done on the first read", timeline (0), {}, PROGRAMSTATUS_COMPLETE, { complete }, { abort, timeout }, false, 1 },
        // Progress every 4 s keeps the run alive: the 5 s run from the last change, not from the start.
        { "slow but moving", timeline (4000), {}, PROGRAMSTATUS_COMPLETE, { complete }, { timeout }, false },
        { "start refused",
          timeline (400),
          { fault ("PROGRAM_START") },
          PROGRAMSTATUS_ERROR_RESTART,
          { "PROGRAMSTATUS_ERROR_RESTART" },
          { complete, abort },
          false },
        { "failure bit at once", timeline (400, -1, 0), {}, PROGRAMSTATUS_ERROR_FAILURE, { failure, abort }, { complete }, true },
        { "failure bit while programming", timeline (400, -1, 4), {}, PROGRAMSTATUS_ERROR_FAILURE, { failure, abort }, { complete }, true },
        { "stalls", timeline (400, 3), {}, PROGRAMSTATUS_ERROR_TIMEOUT, { timeout, abort }, { complete }, true },
        { "MISTAT unreadable",
          timeline (400),
          { fault ("GET_CONTROL", 218) },
          PROGRAMSTATUS_ERROR_TIMEOUT,
          { timeout, abort },
          { complete },
          true },
        { "end refused after success",
          timeline (400),
          { fault ("PROGRAM_END") },
          PROGRAMSTATUS_ERROR_FAILURE,
          {},
          { complete, abort },
          false },
        { "end refused after a time-out",
          timeline (400, 2),
          { fault ("PROGRAM_END") },
          PROGRAMSTATUS_ERROR_FAILURE,
          { timeout, abort },
          { complete },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedFileLog caseLog;
        insertCard();
        driver.clearRequests();
        driver.clearFaults();
        driver.setPcieTimeline (c.timeline);
        for (const auto& f : c.faults)
            driver.addFault (f);
        row.pcieState = 0;
        row.pcieProgress = 0;
        const size_t imagesBefore = driver.images().size();

        // The status the display could see while the end request is with the driver, and when the
        // card's status was read and the run aborted, on the fake clock.
        std::atomic<int32_t> statusDuringEnd{ -1 };
        std::vector<std::pair<uint32_t, uint32_t>> mistatReads; // (time, value)
        uint32_t abortedAt = 0, startedAt = 0;
        driver.onRequest = [&] (const sim::SimRequest& r)
        {
            if (r.request == "PROGRAM_START")
                startedAt = clock.peek();
            if (auto* t = current.load(); r.request == "PROGRAM_END" && t != nullptr)
                statusDuringEnd = t->m_nStatus.load();
            if (r.request == "GET_CONTROL" && r.control == 218)
                mistatReads.emplace_back (clock.peek(), r.value);
            if (r.note == "PGM_ABORT")
                abortedAt = clock.peek();
        };

        EXPECT_EQ (runToEnd (row), c.status);
        driver.onRequest = nullptr;

        for (const auto& line : c.logged)
            EXPECT_EQ (caseLog.count (line), 1) << line;
        for (const auto& line : c.notLogged)
            EXPECT_EQ (caseLog.count (line), 0) << line;
        EXPECT_TRUE (noMalformedRequests (driver));

        // MISTAT is read at once after the start, then every 250 ms, no more often, and the wait in
        // between is short.
        if (c.mistatReads >= 0)
        {
            EXPECT_EQ (mistatReads.size(), (size_t) c.mistatReads);
        }
        if (! mistatReads.empty())
        {
            EXPECT_LT (mistatReads.front().first - startedAt, 50u) << "the first poll waited";
        }
        for (size_t i = 1; i < mistatReads.size(); ++i)
        {
            const uint32_t gap = mistatReads[i].first - mistatReads[i - 1].first;
            EXPECT_GE (gap, 250u) << "read " << i;
            EXPECT_LT (gap, 300u) << "read " << i;
        }

        // A time-out comes 5000 ms after the last change of state or progress, not earlier or later.
        if (caseLog.count (timeout) == 1)
        {
            ASSERT_FALSE (mistatReads.empty());
            const auto field = [] (uint32_t mistat) { return (mistat >> 8) & 0x1F; };
            uint32_t lastChange = mistatReads.front().first;
            for (size_t i = 1; i < mistatReads.size(); ++i)
                if (field (mistatReads[i].second) != field (mistatReads[i - 1].second))
                    lastChange = mistatReads[i].first;
            EXPECT_GT (abortedAt - lastChange, 5000u);
            EXPECT_LT (abortedAt - lastChange, 5300u);
        }

        const auto requests = driver.requests();
        const auto starts = requestsNamed ("PROGRAM_START");
        const auto ends = requestsNamed ("PROGRAM_END");
        ASSERT_EQ (starts.size(), 1u);
        ASSERT_FALSE (requests.empty());

        if (c.status == PROGRAMSTATUS_ERROR_RESTART)
        {
            EXPECT_TRUE (ends.empty()) << "no end request without a started run";
            EXPECT_EQ (driver.images().size(), imagesBefore);
            continue;
        }

        // Every started run is closed, and the end request is the last thing the routine asks.
        ASSERT_EQ (ends.size(), 1u);
        EXPECT_EQ (requests.back().request, "PROGRAM_END");
        EXPECT_EQ (statusDuringEnd.load(), PROGRAMSTATUS_PROGRAMMING) << "the final status came before the end request";

        // The abort as the simulated card reads it (control 239 := 16), right before the end request.
        const auto aborts = setControls (239);
        if (c.aborted)
        {
            ASSERT_EQ (aborts.size(), 1u);
            EXPECT_EQ (aborts[0].note, "PGM_ABORT");
            EXPECT_EQ (requests[requests.size() - 2].note, "PGM_ABORT") << "abort right before the end";
            if (ends[0].ok)
            {
                EXPECT_EQ (ends[0].note, "after abort");
            }
        }
        else
            EXPECT_TRUE (aborts.empty());

        const auto images = driver.images();
        ASSERT_EQ (images.size(), imagesBefore + 1);
        EXPECT_EQ (images.back().adapter, (uint32_t) kAdapter);
        EXPECT_EQ (images.back().prom, row.promChoice);
        EXPECT_TRUE (images.back().bytes == file) << "the driver received another image";
    }
}

// A state change is logged once; a change of progress alone is not.
TEST_F (PCIeProgramming, LogsEachStateOnceAndKeepsTheProgress)
{
    driver.setPcieTimeline (timeline (400));
    ASSERT_EQ (runToEnd (row), PROGRAMSTATUS_COMPLETE);

    juce::StringArray lines;
    lines.addLines (log.text());
    juce::StringArray mistat;
    for (const auto& l : lines)
        if (l.startsWith ("MISTAT "))
            mistat.add (l);

    // Erase, programming, verify and done, with bit 14 of a card that has PROM2 selected.
    const juce::StringArray expected{ "MISTAT 00004100 State 01 Progress 00", "MISTAT 00004200 State 02 Progress 00",
                                      "MISTAT 00005f00 State 03 Progress 07", "MISTAT 00005c00 State 00 Progress 07" };
    EXPECT_EQ (mistat, expected);
    EXPECT_EQ (row.pcieState.load(), 0);
    EXPECT_EQ (row.pcieProgress.load(), 7);
}
