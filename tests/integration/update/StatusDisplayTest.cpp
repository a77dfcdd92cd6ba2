// The programming status display, one timer tick at a time: the thread's status and the device's
// own report become the row's text, progress and log; a final status closes the row, deletes the
// thread, shows a card's box and ends an automatic update with its exit code.

#include "integration/update/UpdateFixture.h"

#include <algorithm>

#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitProfiles.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"

namespace
{
struct Tick
{
    int32_t status;
    uint8_t progress; // the thread's, or the card's MISTAT progress
    uint8_t state;    // the card's MISTAT state (cards only)
    const char* text; // the button's text after the tick
    double shown;     // the bar's value after the tick
};
} // namespace

class StatusDisplayTest : public UpdateTest
{
protected:
    ProgrammingThread& start (DeviceRow* row)
    {
        Access::begin (*sandbox.component, row);
        return *hooks.lastThread;
    }

    // A simulated Vanto behind a transport of the test.
    struct TestVanto
    {
        sim::SimUnit unit{ sim::vanto (3, 6) };
        FakeUnitTransport transport;
    };

    // The Vanto's row, its unit attached and polled for its status as the display does while the
    // unit programs itself; nullptr when the unit did not attach. detachUnit before `vanto` goes.
    DeviceRow* polledVantoRow (TestVanto& vanto)
    {
        vanto.transport.addConnection (&vanto.unit);
        auto* row = unitRow (ROW_USB_MIDI_UNIT, 49, 0x31, 0, 3, image (49, 3));
        if (! row->unit->Attach (&vanto.transport, 0))
            return nullptr;
        row->unit->SetState (CSysExRegisters::STATE_STATUS_POLLING);
        return row;
    }

    // A unit attached to a transport of the test goes before the transport does.
    void detachUnit (DeviceRow* row)
    {
        row->unit = nullptr;
        units.pop_back();
    }

    // The row after a final status: closed, and the thread gone.
    void expectClosed (DeviceRow* row, const char* text)
    {
        EXPECT_EQ (row->actionButton->getButtonText(), text);
        EXPECT_FALSE (row->actionButton->isEnabled());
        EXPECT_FALSE (row->progressBar->isVisible());
        EXPECT_TRUE (row->done);
        EXPECT_EQ (Access::thread (*sandbox.component), nullptr);
    }
};

TEST_F (StatusDisplayTest, CardShowsMistatStagesAndEachNewStateOnce)
{
    auto* row = cardRow (2, image (0x28, 2));
    auto& thread = start (row);
    const Tick ticks[] = {
        { PROGRAMSTATUS_WAITING, 5, 2, "Update", 0.0 }, // nothing before status 3
        { PROGRAMSTATUS_PROGRAMMING, 0, 0, "Waiting...", 0.0 },
        { PROGRAMSTATUS_PROGRAMMING, 0, 1, "Erasing...", 0.0 },
        { PROGRAMSTATUS_PROGRAMMING, 3, 2, "Programming...", 3 / 7.0 },
        { PROGRAMSTATUS_PROGRAMMING, 3, 2, "Programming...", 3 / 7.0 },
        { PROGRAMSTATUS_PROGRAMMING, 7, 3, "Verify...", 0.9999 },
    };
    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.text);
        thread.m_nStatus = t.status;
        row->pcieState = t.state;
        row->pcieProgress = t.progress;
        tick();
        EXPECT_EQ (row->actionButton->getButtonText(), t.text);
        EXPECT_DOUBLE_EQ (row->progress, t.shown);
    }
    const auto log = newLog();
    EXPECT_TRUE (inOrder (log, { "Waiting...", "Erasing...", "Programming...", "Verify..." }));
    EXPECT_EQ (std::count (log.begin(), log.end(), juce::String ("Programming...")), 1) << "logged once";
    EXPECT_TRUE (row->progressBar->isVisible());
}

TEST_F (StatusDisplayTest, CardFinalStatusesCloseTheRowAndAnAutomaticRunEndsWithItsExitCode)
{
    const char* failedLine = "AUTOUPDATE: Firmware update failed, closing application.";
    const struct
    {
        const char* name;
        int32_t status;
        bool automatic;
        const char* text;
        std::vector<juce::String> boxes;
        std::vector<int> exitCodes;
        const char* logLine;
    } cases[] = {
        { "complete", PROGRAMSTATUS_COMPLETE, false, "Complete", {}, {}, "Complete" },
        { "complete, automatic",
          PROGRAMSTATUS_COMPLETE,
          true,
          "Complete",
          {},
          { 0 },
          "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application." },
        { "restart",
          PROGRAMSTATUS_ERROR_RESTART,
          false,
          "Restart",
          { "EEPROM Programming Failure" },
          {},
          "The selected audio adapter has either already been programmed or cannot be programmed at this time.\n\n"
          "Please power off the audio adapter after firmware programming to complete the programming process." },
        { "time-out",
          PROGRAMSTATUS_ERROR_TIMEOUT,
          false,
          "Timeout",
          { "Timeout" },
          {},
          "Timeout programming firmware! Last state: [Programming...] Last progress: [3]" },
        { "failure", PROGRAMSTATUS_ERROR_FAILURE, false, "Error", { "EEPROM Programming Failure" }, {}, "EEPROM Programming Failure" },
        { "time-out, automatic: no box to wait at", PROGRAMSTATUS_ERROR_TIMEOUT, true, "Timeout", {}, { 1 }, failedLine },
        { "failure, automatic", PROGRAMSTATUS_ERROR_FAILURE, true, "Error", {}, { 1 }, failedLine },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshComponent();
        auto* row = cardRow (2, image (0x28, 2));
        row->autoUpdate = c.automatic;
        auto& thread = start (row);
        thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;
        row->pcieState = 2;
        row->pcieProgress = 3;
        tick();
        thread.m_nStatus = c.status;
        tick();
        tick(); // nothing more: the thread is gone

        expectClosed (row, c.text);
        EXPECT_EQ (hooks.boxes, c.boxes);
        EXPECT_EQ (hooks.exitCodes, c.exitCodes);
        const auto log = newLog();
        EXPECT_TRUE (log.contains (c.logLine)) << log.joinIntoString ("|");
        if (c.status != PROGRAMSTATUS_COMPLETE && ! c.automatic)
        {
            EXPECT_EQ (hooks.texts.at (0),
                       c.status == PROGRAMSTATUS_ERROR_RESTART ? juce::String (c.logLine) : "Updating the Firmware FAILED!");
        }
    }
}

TEST_F (StatusDisplayTest, UnitStagesFromTheThreadAndEveryRunShowsItsFirstStage)
{
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        auto* row = unitRow (ROW_USB_MIDI_UNIT, 49, 0x31, 0, 3, image (49, 3));
        auto& thread = start (row);
        const Tick ticks[] = {
            { PROGRAMSTATUS_WAITING, 0, 0, "Waiting...", 0.0 },
            { PROGRAMSTATUS_ERASING, 10, 0, "Erasing...", 0.1 },
            { PROGRAMSTATUS_DOWNLOADING, 40, 0, "Downloading...", 0.4 },
            // A stage without a bar takes the progress number, not the bar; the next stage shows
            // its own progress although the number did not change.
            { PROGRAMSTATUS_WAITING, 0, 0, "Waiting...", 0.4 },
            { PROGRAMSTATUS_ERASING, 0, 0, "Erasing...", 0.0 },
            { PROGRAMSTATUS_VERIFYING, 70, 0, "Verify...", 0.7 },
            // The first run fails, which leaves state 0 and progress 0 as the last shown.
            run == 0 ? Tick{ PROGRAMSTATUS_ERROR_FAILURE, 0, 0, "Error", 0.7 } : Tick{ PROGRAMSTATUS_COMPLETE, 0, 0, "Complete", 0.7 },
        };
        for (const auto& t : ticks)
        {
            SCOPED_TRACE (t.text);
            thread.m_nStatus = t.status;
            thread.m_nProgress = t.progress;
            tick();
            EXPECT_EQ (row->actionButton->getButtonText(), t.text);
            EXPECT_DOUBLE_EQ (row->progress, t.shown);
        }
        expectClosed (row, run == 0 ? "Error" : "Complete");
        EXPECT_TRUE (inOrder (newLog(), { "Waiting...", "Erasing...", "Downloading...", "Verify...",
                                          run == 0 ? "Firmware Update Failed." : "Firmware Update Complete." }));
        logStart = AppLog::logFile().getSize();
    }
    EXPECT_TRUE (hooks.boxes.empty());
}

TEST_F (StatusDisplayTest, UnitAndTalunFailuresEndWithErrorAndAnAutomaticRunExitsNonZero)
{
    const struct
    {
        const char* name;
        bool talun;
        int32_t status;
        bool automatic;
        const char* text;
        std::vector<const char*> lines;
        std::vector<int> exitCodes;
    } cases[] = {
        { "unit complete, automatic",
          false,
          PROGRAMSTATUS_COMPLETE,
          true,
          "Complete",
          { "Firmware Update Complete.", "PROG_MODE_DONE: AUTOUPDATE closing application." },
          { 0 } },
        { "unit verify packet lost",
          false,
          PROGRAMSTATUS_ERROR_TIMEOUT,
          false,
          "Error",
          { "UpdateOLStatus: Error Updating Firmware.", "Firmware Update Failed." },
          {} },
        { "unit failure, automatic",
          false,
          PROGRAMSTATUS_ERROR_FAILURE,
          true,
          "Error",
          { "UpdateOLStatus: Error Updating Firmware.", "Firmware Update Failed.",
            "AUTOUPDATE: Firmware update failed, closing application." },
          { 1 } },
        { "Talun failure, automatic",
          true,
          PROGRAMSTATUS_ERROR_FAILURE,
          true,
          "Error",
          { "UpdateTalunStatus: Error Updating Firmware.", "Firmware Update Failed.",
            "AUTOUPDATE: Firmware update failed, closing application." },
          { 1 } },
        { "Talun complete", true, PROGRAMSTATUS_COMPLETE, false, "Complete", { "Firmware Update Complete." }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshComponent();
        sandbox.driver.clearRequests();
        auto* row = c.talun ? talunRow (image (TALUN_DEVICE_ID, 1)) : unitRow (ROW_USB_MIDI_UNIT, 49, 0x31, 0, 3, image (49, 3));
        row->autoUpdate = c.automatic;
        start (row).m_nStatus = c.status;
        tick();

        expectClosed (row, c.text);
        EXPECT_EQ (hooks.exitCodes, c.exitCodes);
        EXPECT_TRUE (hooks.boxes.empty());
        const auto log = newLog();
        std::vector<juce::String> expected (c.lines.begin(), c.lines.end());
        EXPECT_TRUE (inOrder (log, expected));
        EXPECT_EQ (log.contains ("Firmware Update Complete."), c.status == PROGRAMSTATUS_COMPLETE);
        if (c.talun)
        {
            // The card hears how the run ended: abort after a failure, done after completion.
            std::vector<uint32_t> commands;
            for (const auto& r : sandbox.driver.requests())
                if (r.request == "SET_CONTROL" && r.control == 158)
                    commands.push_back (r.value);
            EXPECT_EQ (commands, std::vector<uint32_t>{ c.status == PROGRAMSTATUS_COMPLETE ? 0x0E000000u : 0x0B000000u });
        }
    }
}

TEST_F (StatusDisplayTest, TalunSelfProgrammingIsReadFromTheCardAndAFailedReadIsAnError)
{
    auto* row = talunRow (image (TALUN_DEVICE_ID, 1));
    auto& thread = start (row);
    thread.m_nStatus = PROGRAMSTATUS_DOWNLOADING;
    thread.m_nProgress = 30;
    tick();
    EXPECT_EQ (row->actionButton->getButtonText(), "Downloading...");
    EXPECT_DOUBLE_EQ (row->progress, 0.3);

    thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    sandbox.driver.setTalunByte (1, 56, 4);
    sandbox.driver.setTalunByte (1, 58, 60);
    sandbox.driver.setTalunByte (1, 57, 0);
    tick();
    EXPECT_EQ (row->actionButton->getButtonText(), "Programming...");
    EXPECT_DOUBLE_EQ (row->progress, 0.6);

    sim::SimFault fault;
    fault.request = "GET_CONTROL";
    fault.control = 13;
    fault.channel = 57;
    sandbox.driver.addFault (fault);
    tick();
    expectClosed (row, "Error");
    EXPECT_TRUE (inOrder (newLog(), { "Programming...", "UpdateTalunStatus: Error Updating Firmware.", "Firmware Update Failed." }));
    sandbox.driver.clearFaults();
}

// A Talun card that goes on answering but never reports done is held to the same limit as a unit,
// counted from its own programming on: a slow transfer of the image before it uses none of it.
TEST_F (StatusDisplayTest, TalunSelfProgrammingThatNeverEndsFailsAtTheLimit)
{
    FakeClock clock;
    auto* row = talunRow (image (TALUN_DEVICE_ID, 1));
    row->imageSize = 3000;
    const uint32_t limit = ProgrammingThread::SelfProgrammingLimitMs (row->imageSize);
    auto& thread = start (row);
    thread.m_nStatus = PROGRAMSTATUS_DOWNLOADING;
    tick();
    clock.advance (limit + 5000);
    tick();
    ASSERT_NE (Access::thread (*sandbox.component), nullptr) << "the transfer ended the run";

    thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    sandbox.driver.setTalunByte (1, 56, 4);
    sandbox.driver.setTalunByte (1, 58, 60);
    sandbox.driver.setTalunByte (1, 57, 0);

    tick();                       // starts the limit
    clock.advance (limit - 1000); // a second's margin: reading the card's registers takes clock time
    tick();
    ASSERT_NE (Access::thread (*sandbox.component), nullptr);
    EXPECT_EQ (row->actionButton->getButtonText(), "Programming...");
    clock.advance (2000);
    tick();
    expectClosed (row, "Error");
    EXPECT_TRUE (inOrder (newLog(), { "Programming...",
                                      "UpdateTalunStatus: the card did not finish programming within " + juce::String (limit) + " ms.",
                                      "UpdateTalunStatus: Error Updating Firmware.", "Firmware Update Failed." }));
}

TEST_F (StatusDisplayTest, SelfProgrammingUnitIsPolledByTheDisplayAndASilentOneEndsTheRun)
{
    FakeClock clock;
    TestVanto vanto;
    auto& simUnit = vanto.unit;
    auto* row = polledVantoRow (vanto);
    ASSERT_NE (row, nullptr);
    auto& thread = start (row);
    thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;

    // The unit's report reaches the mirror through the display's own polling.
    auto tickUntilText = [&] (const char* text)
    {
        for (int i = 0; i < 20 && row->actionButton->getButtonText() != text; ++i)
        {
            clock.advance (150);
            tick();
        }
        return row->actionButton->getButtonText() == text;
    };
    simUnit.setRegister (56, 2);
    simUnit.setRegister (58, 50);
    simUnit.setRegister (57, 0);
    ASSERT_TRUE (tickUntilText ("Erasing..."));
    EXPECT_DOUBLE_EQ (row->progress, 0.5);

    // The unit stops answering: the run ends after the unit's silence limit, not never.
    simUnit.disconnect();
    for (int i = 0; i < 40 && Access::thread (*sandbox.component) != nullptr; ++i)
    {
        clock.advance (100);
        tick();
    }
    expectClosed (row, "Error");
    EXPECT_TRUE (inOrder (newLog(), { "Erasing...", "UpdateOLStatus: the unit stopped answering.",
                                      "UpdateOLStatus: Error Updating Firmware.", "Firmware Update Failed." }));
    detachUnit (row);
}

// A unit that goes on answering but never reports done holds the row only for the limit its image's
// size allows, and then ends the run as failed, like a unit's own error.
TEST_F (StatusDisplayTest, SelfProgrammingThatNeverEndsFailsAtTheLimitForItsImage)
{
    for (const uint32_t size : { 3000u, 64u * 1024u })
    {
        SCOPED_TRACE (size);
        freshComponent();
        FakeClock clock;
        TestVanto vanto;
        auto& simUnit = vanto.unit;
        auto* row = polledVantoRow (vanto);
        ASSERT_NE (row, nullptr);
        row->imageSize = size;
        start (row).m_nStatus = PROGRAMSTATUS_PROGRAMMING;
        simUnit.setRegister (56, 4);
        simUnit.setRegister (58, 50);

        // The first tick that sees the unit program itself starts the limit.
        tick();
        const uint32_t limit = ProgrammingThread::SelfProgrammingLimitMs (size);
        const uint32_t until = clock.peek() + limit;
        // Ticks a second apart: the unit answers every one, so only the limit can end the run.
        while ((int32_t) (until - 1000 - clock.peek()) > 0)
        {
            clock.advance (std::min<uint32_t> (1000, until - 1000 - clock.peek()));
            tick();
            ASSERT_NE (Access::thread (*sandbox.component), nullptr) << (until - clock.peek()) << " ms before the limit";
        }
        EXPECT_EQ (row->actionButton->getButtonText(), "Programming...");
        clock.advance (2000);
        tick();
        expectClosed (row, "Error");
        EXPECT_TRUE (inOrder (newLog(), { "Programming...",
                                          "UpdateOLStatus: the unit did not finish programming within " + juce::String (limit) + " ms.",
                                          "UpdateOLStatus: Error Updating Firmware.", "Firmware Update Failed." }));
        EXPECT_FALSE (newLog().contains ("UpdateOLStatus: the unit stopped answering."));
        detachUnit (row);
    }
    // The limit follows the image: 12 s for the erase and 1 s for each block of 128 bytes.
    EXPECT_EQ (ProgrammingThread::SelfProgrammingLimitMs (3000), 12000u + 24u * 1000u);
    EXPECT_EQ (ProgrammingThread::SelfProgrammingLimitMs (0xFFFFFFFFu), (uint32_t) INT32_MAX);
}

TEST_F (StatusDisplayTest, SelfProgrammingUnitReportsDoneOrItsError)
{
    for (const uint8_t error : { (uint8_t) 0, (uint8_t) 3 })
    {
        SCOPED_TRACE ((int) error);
        freshComponent();
        FakeClock clock;
        TestVanto vanto;
        auto& simUnit = vanto.unit;
        auto* row = polledVantoRow (vanto);
        ASSERT_NE (row, nullptr);
        start (row).m_nStatus = PROGRAMSTATUS_PROGRAMMING;
        simUnit.setRegister (56, error != 0 ? 4 : 6);
        simUnit.setRegister (57, error);
        for (int i = 0; i < 20 && Access::thread (*sandbox.component) != nullptr; ++i)
        {
            clock.advance (150);
            tick();
        }
        expectClosed (row, error != 0 ? "Error" : "Complete");
        detachUnit (row);
    }
}

// A device seen done only on the first tick after its limit passed (the ticks stalled meanwhile, or
// the machine slept) finished in time as far as anyone can tell: the run ends "Complete".
TEST_F (StatusDisplayTest, SelfProgrammingSeenDoneOnlyAfterItsLimitEndsComplete)
{
    constexpr uint8_t kDone = 6;
    for (const bool talunCard : { true, false })
    {
        SCOPED_TRACE (talunCard ? "Talun" : "unit");
        freshComponent();
        FakeClock clock;
        TestVanto vanto;
        auto* row = talunCard ? talunRow (image (TALUN_DEVICE_ID, 1)) : polledVantoRow (vanto);
        ASSERT_NE (row, nullptr);
        row->imageSize = 3000;
        start (row).m_nStatus = PROGRAMSTATUS_PROGRAMMING;
        auto report = [&] (uint8_t state)
        {
            if (talunCard)
                sandbox.driver.setTalunByte (1, 56, state);
            else
                vanto.unit.setRegister (56, state);
        };
        report (4);
        sandbox.driver.setTalunByte (1, 57, 0);
        vanto.unit.setRegister (57, 0);
        for (int i = 0; i < 20 && row->actionButton->getButtonText() != "Programming..."; ++i)
        {
            clock.advance (150);
            tick();
        }
        ASSERT_EQ (row->actionButton->getButtonText(), "Programming...");

        // The unit's answers reach its mirror a poll later: the mirror holds done before the stall.
        report (kDone);
        for (int i = 0; i < 20 && ! talunCard && row->unit->m_aRegisters[56] != kDone; ++i)
        {
            clock.advance (150);
            row->unit->PollService();
        }
        clock.advance (ProgrammingThread::SelfProgrammingLimitMs (row->imageSize) + 5000);
        tick();
        expectClosed (row, "Complete");
        EXPECT_FALSE (newLog().joinIntoString ("|").contains ("did not finish programming"));
        if (! talunCard)
            detachUnit (row);
    }
}
