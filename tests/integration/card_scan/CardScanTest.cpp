// The card scan of the real main component against the simulated driver, through the stand-in.

#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "support/AppLogLines.h"
#include "support/AppSandbox.h"
#include "support/FakeClock.h"
#include "support/MainComponentTestAccess.h"
#include "support/RecordingUpdateHooks.h"
#include "support/XvfbSuite.h"

using Access = MainComponentTestAccess;

namespace
{
// Every test builds a fresh sandbox whose real main component runs against the simulated driver.
// The hooks are declared before the sandbox, so under C++ member order they are built before the
// component and destroyed after it. The version check's message box and quit go to the hooks,
// which record them, so a refused driver never ends the test process.
class CardScanTest : public XvfbSuite
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test touches components
        // without a running display server.
        ASSERT_TRUE (xvfb->running());
        // These command-line flags are process globals. One test sets them, so they are cleared
        // here before any scan reads them.
        g_bPROM1 = g_bPROM2 = false;
        // With the timer stopped, no scan happens between steps. Every test calls rescanDevices
        // itself and knows exactly how many scans ran.
        sandbox.component->stopTimer(); // the test decides when to scan
    }

    void TearDown() override
    {
        // The flags are cleared again on the way out, because an ASSERT can leave a test body
        // early with the flags still set.
        g_bPROM1 = g_bPROM2 = false;
    }

    // The row array is read through the test access class on every call, so the rows checked are
    // always those of the latest scan.
    juce::OwnedArray<DeviceRow>& rows()
    {
        return Access::rows (*sandbox.component);
    }

    RecordingUpdateHooks hooks; // the version check's box and quit
    AppSandbox sandbox;
};

// Adapters 1, 5, 6 and 7 report nothing. Adapter 4 gives no firmware date, which the rows show as
// "Unknown" and the log reports as invalid. The expected tables below give the date each other
// card shows.
const char* const kCards = "driver version=2.0.25\n"
                           "adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=1\n"
                           // Talun firmware 2.3, with bits above the two 6-bit fields set
                           "adapter 2 id=0x0061 serial=0x613c2567 firmware=0xf0c2 date=2024-11-20 pcb=1 prom=2\n"
                           "adapter 3 id=0x6016 serial=0x16512007 firmware=1.5 date=0xffff pcb=3 prom=2\n"
                           "adapter 4 id=0x0034 serial=0x34000001 firmware=3.1 pcb=1 prom=2\n";
} // namespace

TEST_F (CardScanTest, RowsCarryWhatTheDriverReports)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());

    // A run in progress on the DX16e: MISTAT shows programming, progress 3.
    FakeClock clock (0);
    {
        // A second client of its own starts a programming run before the component scans. Its
        // scope closes that client again, so the scan meets a run already in progress on adapter
        // 0's card, which shows as state 2 and progress 3 in the first expected row.
        CMixerAPI other;
        ASSERT_EQ (other.Open(), 0);
        sandbox.driver.setPcieTimeline ({ 100, 100, 100, -1, -1 });
        const uint8_t image[256] = {};
        ASSERT_EQ (other.SendProgramRequest (true, 0, 1, image, sizeof image), 0);
        clock.advance (450);
    }
    // The clock stands still, so a unit behind the Quenda's card would be waited for forever: its
    // port refuses to open and the remote scan moves on at once.
    sandbox.driver.addFault ({ "MIDI_OPEN", 3, -1, -1, 1, -1 });
    sandbox.component->rescanDevices();

    // There is one row per card listed in the scenario: adapters 0, 2, 3 and 4.
    ASSERT_EQ (rows().size(), 4);
    const struct
    {
        uint16_t adapter, model;
        uint8_t deviceId, modelCode;
        uint32_t serial;
        uint8_t fwHi, fwLo;
        uint32_t date;
        uint8_t pcb, state, progress, promSelect;
        bool talun;
        const char* description;
    } expected[] = {
        { 0, 0x0028, 40, 0x28, 0x28a12345, 6, 5, 0x8325, 2, 2, 3, 0, false, "1: Tyvo DX16e" },
        { 2, 0x0061, 97, 97, 0x613c2567, 2, 3, 0x8B34, 1, 0, 0, 1, true, "3: Tyvo Talun" },
        { 3, 0x6016, 22, 22, 0x16512007, 1, 5, 0x3828, 3, 0, 0, 1, false, "4: Tyvo VC-TB3 in Quenda-TB3" },
        { 4, 0x0034, 51, 0x34, 0x34000001, 3, 1, 0, 1, 0, 0, 1, false, "5: Tyvo R24" },
    };
    // Here promChoice is 1 for every row because SetUp cleared both flags;
    // PromChoiceFollowsTheCommandLine maps false/false to 1. The row y is 56 + 32 * i, so the
    // third row (i = 2) sits at y 120.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = expected[i];
        const DeviceRow& row = *rows()[i];
        EXPECT_EQ (row.kind, 0);
        EXPECT_EQ (row.mixer, Access::mixer (*sandbox.component));
        EXPECT_EQ (row.adapter, e.adapter);
        EXPECT_EQ (row.model, e.model);
        EXPECT_EQ (row.deviceId, e.deviceId);
        EXPECT_EQ (row.modelCode, e.modelCode);
        EXPECT_EQ (row.serial, e.serial);
        EXPECT_EQ (row.fwHi, e.fwHi);
        EXPECT_EQ (row.fwLo, e.fwLo);
        EXPECT_EQ (row.firmwareDate, e.date);
        EXPECT_EQ (row.pcb, e.pcb);
        EXPECT_EQ (row.pcieState, e.state);
        EXPECT_EQ (row.pcieProgress, e.progress);
        EXPECT_EQ (row.promSelect, e.promSelect);
        EXPECT_EQ (row.talun != nullptr, e.talun);
        EXPECT_EQ (row.promChoice, 1);
        EXPECT_EQ (row.description, e.description);
        EXPECT_EQ (row.descriptionLabel->getY(), 56 + 32 * i);
        EXPECT_EQ (row.progressBar->getX(), 930);
        // Right after a scan, no row shows progress and no action button is enabled.
        EXPECT_FALSE (row.progressBar->isVisible());
        EXPECT_FALSE (row.actionButton->isEnabled());
    }
    // rows()[3] is adapter 4, the card without a date. Its text and the log line come from the
    // same invalid-date case.
    EXPECT_EQ (rows()[3]->dateLabel->getText(), "Unknown");
    EXPECT_EQ (rows()[2]->dateLabel->getText(), "Aug 08, 2019");
    EXPECT_EQ (rows()[1]->serialLabel->getText(), "6151021383");
    EXPECT_TRUE (appLogLines().contains ("Firmware Date is invalid!"));
}

// The scan sets promChoice from the two globals: (false, false) and (false, true) give 1, (true,
// false) gives 0, and (true, true) gives 2. Every row gets the same value.
TEST_F (CardScanTest, PromChoiceFollowsTheCommandLine)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    const struct
    {
        bool prom1, prom2;
        uint8_t choice;
    } table[] = {
        { false, false, 1 },
        { false, true, 1 },
        { true, false, 0 },
        { true, true, 2 },
    };
    for (const auto& row : table)
    {
        g_bPROM1 = row.prom1;
        g_bPROM2 = row.prom2;
        // Each pass rescans, so the new flags reach the rows built by that scan.
        sandbox.component->rescanDevices();
        ASSERT_EQ (rows().size(), 4);
        for (auto* r : rows())
            EXPECT_EQ (r->promChoice, row.choice) << row.prom1 << row.prom2;
    }
}

// Firmware 6.5 on this host card leaves the remote scan on, and 6.4 turns it off. Going back to
// 6.5 does not turn it on again, because the switch stays off for the life of the component.
TEST_F (CardScanTest, OldVantoHostCardTakesItsUnitsOffTheRemoteScanForGood)
{
    ASSERT_TRUE (sandbox.load ("adapter 1 id=0x3114 serial=0x14000001 firmware=6.5\n"));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    EXPECT_TRUE (Access::vantoTbRemoteScan (*sandbox.component));

    // Loading a new scenario while the driver runs changes what the next scan sees. The driver is
    // not restarted.
    ASSERT_TRUE (sandbox.load ("adapter 1 id=0x3114 serial=0x14000001 firmware=6.4\n"));
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 1);
    EXPECT_EQ (rows()[0]->description, "2: Tyvo VC-TB in Vanto-TB");
    EXPECT_FALSE (Access::vantoTbRemoteScan (*sandbox.component));

    ASSERT_TRUE (sandbox.load ("adapter 1 id=0x3114 serial=0x14000001 firmware=6.5\n"));
    sandbox.component->rescanDevices();
    EXPECT_FALSE (Access::vantoTbRemoteScan (*sandbox.component));
}

TEST_F (CardScanTest, RescanSeesSwappedCardsAndKeepsOneDriverConnection)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 4);
    ASSERT_EQ (rows()[0]->model, 0x0028);

    // Adapter 0 gets a different card and adapter 4 reports id 0. A row is dropped for id 0, so
    // the count goes from 4 to 3.
    ASSERT_TRUE (sandbox.load ("adapter 0 id=0x0033 serial=0x33000009 firmware=3.0\nadapter 4 id=0\n"));
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 3);
    EXPECT_EQ (rows()[0]->model, 0x0033);
    EXPECT_EQ (rows()[0]->deviceId, 51);
    EXPECT_EQ (rows()[0]->description, "1: Tyvo R48");

    // One for the card client, one for the driver transport of the remote scan: a rescan replaces
    // both rather than adding to them.
    for (int wait = 0; wait < 200 && sandbox.driver.connectionCount() != 2; ++wait)
        juce::Thread::sleep (5);
    // The polling loop above allows up to 200 × 5 ms for the count to settle after the rescan
    // returns. A count that never reaches 2 fails here.
    EXPECT_EQ (sandbox.driver.connectionCount(), 2);
}

// Without a driver.start(), opening the client fails. The scan then lists nothing and leaves the
// component without a client.
TEST_F (CardScanTest, NoDriverGivesNoRowsAndNoClient)
{
    sandbox.component->rescanDevices();
    EXPECT_EQ (rows().size(), 0);
    EXPECT_EQ (Access::mixer (*sandbox.component), nullptr);
    const auto lines = appLogLines();
    EXPECT_TRUE (lines.contains ("pMixerAPI->Open Failed"));
}

TEST_F (CardScanTest, RescanIsRefusedWhileAnUpdateOrADownloadRuns)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 4);

    // This counts the scan's log line over the whole log, so the difference before and after a
    // rescan shows whether that rescan actually scanned.
    const auto scans = []
    {
        int n = 0;
        for (const auto& line : appLogLines())
            n += line == "scanForPCIExpressDevices" ? 1 : 0;
        return n;
    };
    struct Case
    {
        const char* refusal;
        void (*begin) (MainComponent&, DeviceRow*);
        void (*end) (MainComponent&);
    };
    // Each case pairs a way to make the component busy with the call that ends it, so both
    // refusals are checked the same way.
    const Case cases[] = {
        { "rescanDevices: refused while a firmware update is running.", Access::startProgramming, Access::endProgramming },
        { "rescanDevices: refused while a firmware download is running.", Access::startPendingDownload, Access::endPendingDownload },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.refusal);
        DeviceRow* busy = rows()[0];
        const CMixerAPI* mixer = Access::mixer (*sandbox.component);
        // This gives the busy row a 256-byte zero-filled image, so starting a run or a download
        // has data to use.
        busy->image.setSize (256, true);
        busy->imageData = static_cast<const uint8_t*> (busy->image.getData());
        busy->imageSize = 256;
        const int before = scans();

        c.begin (*sandbox.component, busy);
        // The programming thread logs as it goes, so the refusal is looked for after this point.
        const int linesBefore = appLogLines().size();
        sandbox.component->rescanDevices();
        // A refused rescan keeps the very same row object and client pointer instead of rebuilding
        // them.
        EXPECT_EQ (rows().size(), 4);
        EXPECT_EQ (rows()[0], busy);
        EXPECT_EQ (Access::mixer (*sandbox.component), mixer);
        const auto lines = appLogLines();
        int refusals = 0;
        for (int i = linesBefore; i < lines.size(); ++i)
            refusals += lines[i] == c.refusal ? 1 : 0;
        // Lines are counted only from linesBefore on, so exactly one refusal line is expected for
        // this case's single rescan.
        EXPECT_EQ (refusals, 1);
        EXPECT_EQ (scans(), before);

        // Once the busy state ends, the next rescan goes through: one more scan line, with four
        // rows again.
        c.end (*sandbox.component);
        sandbox.component->rescanDevices();
        EXPECT_EQ (scans(), before + 1);
        EXPECT_EQ (rows().size(), 4);
    }
}

TEST_F (CardScanTest, RowsShowTheirTextsInTheirColumns)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 4);

    const struct
    {
        const char* serial;
        const char* firmware;
        const char* date;
    } texts[] = {
        { "2810180837", "6.5", "Mar 05, 2024" },
        { "6151021383", "2.3", "Nov 20, 2024" },
        { "1605180007", "1.5", "Aug 08, 2019" }, // undated early firmware
        { "3400000001", "3.1", "Unknown" },
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        DeviceRow& row = *rows()[i];
        // Every column of row i shares y = 56 + 32 * i and a height of 24. The x values step by
        // each width plus 8, for example 16 + 250 + 8 = 274.
        const int y = 56 + 32 * i;
        const struct
        {
            juce::Component* c;
            int x;
            int width;
        } columns[] = {
            { row.descriptionLabel.get(), 16, 250 }, { row.serialLabel.get(), 274, 96 },   { row.firmwareLabel.get(), 378, 88 },
            { row.dateLabel.get(), 474, 120 },       { row.firmwareCombo.get(), 602, 88 }, { row.newDateLabel.get(), 698, 120 },
            { row.actionButton.get(), 826, 96 },     { row.progressBar.get(), 930, 88 },
        };
        // Every column control sits directly on the main component. The progress bar is the only
        // one hidden after a scan.
        for (const auto& column : columns)
        {
            ASSERT_NE (column.c, nullptr);
            EXPECT_EQ (column.c->getBounds(), juce::Rectangle<int> (column.x, y, column.width, 24)) << column.x;
            EXPECT_EQ (column.c->getParentComponent(), sandbox.component.get()) << column.x;
            EXPECT_EQ (column.c->isVisible(), column.c != row.progressBar.get()) << column.x;
        }

        EXPECT_EQ (row.descriptionLabel->getText(), row.description);
        EXPECT_EQ (row.serialLabel->getText(), texts[i].serial);
        EXPECT_EQ (row.firmwareLabel->getText(), texts[i].firmware);
        EXPECT_EQ (row.dateLabel->getText(), texts[i].date);
        EXPECT_EQ (row.newDateLabel->getText(), "");
        EXPECT_EQ (row.descriptionLabel->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
        for (juce::Label* label : { row.serialLabel.get(), row.firmwareLabel.get(), row.dateLabel.get(), row.newDateLabel.get() })
        {
            EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
            EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
        }

        auto& combo = *row.firmwareCombo;
        // The combo and the button carry their row's index in the "dev_index" property, which
        // matches the row's position i.
        EXPECT_EQ ((int) combo.getProperties()["dev_index"], i);
        EXPECT_FALSE (combo.isEnabled());
        EXPECT_FALSE (combo.isTextEditable());
        EXPECT_EQ (combo.getTextWhenNoChoicesAvailable(), "(no choices)");
        EXPECT_EQ (combo.getTextWhenNothingSelected(), "");
        EXPECT_EQ ((int) row.actionButton->getProperties()["dev_index"], i);
        EXPECT_EQ (row.actionButton->getButtonText(), "");
        // The progress bar's foreground colour is set per row.
        EXPECT_EQ (row.progressBar->findColour (juce::ProgressBar::foregroundColourId), juce::Colour (0xff90ee90));
        EXPECT_EQ (row.progress, 0.0);
        EXPECT_FALSE (row.done);
    }

    // The scan logs itself, then each row as it is added.
    const auto lines = appLogLines();
    const int scan = lines.indexOf ("scanForPCIExpressDevices");
    ASSERT_GE (scan, 0);
    const char* const added[] = { "addDevice [1: Tyvo DX16e]", "addDevice [3: Tyvo Talun]", "addDevice [4: Tyvo VC-TB3 in Quenda-TB3]",
                                  "addDevice [5: Tyvo R24]" };
    // Every addDevice line must come after the scan line and after the line of the row before it.
    // That proves rows are added in adapter order within one scan.
    int previous = scan;
    for (const char* line : added)
    {
        const int at = lines.indexOf (line);
        EXPECT_GT (at, previous) << line;
        previous = at;
    }
}

TEST_F (CardScanTest, TalunDateByteThatCannotBeReadCountsAsFF)
{
    ASSERT_TRUE (sandbox.load (kCards));
    // This second load adds a fault to the card scenario already loaded. Channel 8 of control 13
    // on the Talun's adapter 2 is the date's high byte, which the scan reads first.
    ASSERT_TRUE (sandbox.load ("fault request=GET_CONTROL adapter=2 control=13 channel=8 count=-1\n"));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 4);
    // The unreadable high byte becomes 0xFF, while byte 7 still gives 0x34, giving 0xFF34.
    EXPECT_EQ (rows()[1]->firmwareDate, 0xFF34u); // high byte unreadable, low byte of Nov 20, 2024
}

TEST_F (CardScanTest, SerialSeenBeforeGivesNoRowButCardsWithoutOneAreAllListed)
{
    // Adapter 1 repeats adapter 0's serial number. Adapters 2 and 3 report serial 0, and adapters
    // 4 and 5 report 0xFFFFFFFF.
    ASSERT_TRUE (sandbox.load ("adapter 0 id=0x0028 serial=0x28100001 firmware=6.5\n"
                               "adapter 1 id=0x0033 serial=0x28100001 firmware=3.1\n"
                               "adapter 2 id=0x0029 serial=0 firmware=6.5\n"
                               "adapter 3 id=0x0030 serial=0 firmware=6.5\n"
                               "adapter 4 id=0x0034 serial=0xffffffff firmware=3.1\n"
                               "adapter 5 id=0x0033 serial=0xffffffff firmware=3.1\n"));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    std::vector<int> adapters;
    for (auto* row : rows())
        adapters.push_back (row->adapter);
    // Only the repeated serial on adapter 1 loses its row. Both 0 and 0xFFFFFFFF are listed twice.
    EXPECT_EQ (adapters, (std::vector<int>{ 0, 2, 3, 4, 5 }));

    // Only the card scan skips cards without a serial number; the remote scan's duplicate test
    // compares every value, 0xFFFFFFFF included.
    EXPECT_TRUE (Access::hasDeviceWithSerial (*sandbox.component, 0xFFFFFFFF));
    EXPECT_TRUE (Access::hasDeviceWithSerial (*sandbox.component, 0x28100001));
    EXPECT_FALSE (Access::hasDeviceWithSerial (*sandbox.component, 0x33000001));
}

// The requests of one scan, in order: the driver version, then per adapter its name and its ID, and
// for a listed card its controls; the Talun's firmware, date (high byte first), serial number and
// PROM selection through its bank.
TEST_F (CardScanTest, AsksTheDriverInOrder)
{
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    sandbox.component->rescanDevices();
    ASSERT_EQ (rows().size(), 4);

    // The first request reads control 246 on adapter 0, channel 0, which is the driver version.
    std::vector<std::string> expected{ "GET_CONTROL 0 246 0" };
    // A control below 0 means the request has no control or channel, so only the request name and
    // adapter are written.
    const auto add = [&expected] (const char* request, int adapter, int control = -1, int channel = -1)
    {
        expected.push_back (std::string (request) + " " + std::to_string (adapter) +
                            (control >= 0 ? " " + std::to_string (control) + " " + std::to_string (channel) : ""));
    };
    // All eight adapters are asked twice for ADAPTER_INFO. Only the four listed in kCards go on to
    // their controls.
    for (int a = 0; a < 8; ++a)
    {
        add ("ADAPTER_INFO", a);
        add ("ADAPTER_INFO", a);
        if (a != 0 && a != 2 && a != 3 && a != 4)
            continue;
        for (int control : { 244, 242, 243, 241, 218 })
            add ("GET_CONTROL", a, control, 0);
        // Only the Talun (adapter 2) reads control 242 a second time and then its bank bytes: 8
        // and 7 for the date, 13, 12, 14 and 15 for the serial number, and 5 for the PROM
        // selection.
        if (a == 2)
        {
            add ("GET_CONTROL", a, 242, 0);
            for (int byte : { 8, 7, 13, 12, 14, 15, 5 })
                add ("GET_CONTROL", a, 13, byte);
        }
    }
    std::vector<std::string> seen;
    // Recorded requests are formatted the same way as the add lambda's strings, so the two lists
    // compare line by line.
    for (const auto& r : sandbox.driver.requests())
        seen.push_back (r.request + " " + std::to_string (r.adapter) +
                        (r.control >= 0 ? " " + std::to_string (r.control) + " " + std::to_string (r.channel) : ""));
    // The remote scan follows with a driver client of its own, which starts at adapter 0 again.
    ASSERT_GT (seen.size(), expected.size());
    // The first request after the card scan's list is the remote scan starting over at adapter 0.
    // The list is then cut to the card scan's part only.
    EXPECT_EQ (seen[expected.size()], "ADAPTER_INFO 0");
    seen.resize (expected.size());
    EXPECT_EQ (seen, expected);
}

// The driver version is checked only when control 246 can be read; a refused version shows the box,
// is logged once the box is closed, ends the program, and the cards are still listed.
TEST_F (CardScanTest, DriverVersionCheckNeedsAReadableControl)
{
    const char* const refusal = "This application requires a newer version of the Tyvo driver.";
    const struct
    {
        const char* name;
        const char* scenario;
        bool refused;
    } cases[] = {
        { "version 1.9.99", "driver version=1.9.99\n", true },
        { "version 1.9.99, control 246 unreadable", "driver version=1.9.99\nfault request=GET_CONTROL control=246\n", false },
        { "version 2.0.25", "driver version=2.0.25\n", false },
    };
    // kCards is loaded once, and each case's scenario is loaded on top of it, so the four cards
    // stay listed in every case.
    ASSERT_TRUE (sandbox.load (kCards));
    ASSERT_TRUE (sandbox.driver.start());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Faults are cleared first, so the unreadable control 246 of the second case does not
        // carry into the third.
        sandbox.driver.clearFaults();
        ASSERT_TRUE (sandbox.load (c.scenario));
        hooks.boxes.clear();
        hooks.exitCodes.clear();
        bool loggedBeforeBox = false;
        // The box hook records whether the refusal was already in the log when the box appeared.
        // The test expects it was not.
        hooks.onBox = [&] (const juce::String&, const juce::String&) { loggedBeforeBox = appLogLines().contains (refusal); };
        const auto refusals = [refusal]
        {
            int n = 0;
            for (const auto& line : appLogLines())
                n += line == refusal ? 1 : 0;
            return n;
        };
        const int before = refusals();
        sandbox.component->rescanDevices();

        EXPECT_EQ (refusals() - before, c.refused ? 1 : 0);
        EXPECT_EQ (hooks.boxes, c.refused ? std::vector<juce::String>{ "TyvoFirmware" } : std::vector<juce::String>{});
        // The exit code 0 is only recorded by the hooks. The component goes on, and the scan still
        // lists all four cards.
        EXPECT_EQ (hooks.exitCodes, c.refused ? std::vector<int>{ 0 } : std::vector<int>{});
        EXPECT_FALSE (loggedBeforeBox);
        EXPECT_EQ (rows().size(), 4);
    }
}
