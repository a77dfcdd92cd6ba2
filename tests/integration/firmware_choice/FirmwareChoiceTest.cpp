// The real main component's firmware choice: rows matched against the firmware list, the user's
// pick through the combo box's notification, the action buttons, and the fixed headers and lines.

#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/WarningLines.h"
#include "app/catalog/DataFolder.h"
#include "app/rows/HeldModifierKeys.h"
#include "device/ProcessGlobals.h"
#include "lookandfeel/SharedFonts.h"
#include "platform/sha256/Sha256.h"
#include "support/AppLogLines.h"
#include "support/AppSandbox.h"
#include "support/MainComponentTestAccess.h"
#include "support/RecordingUpdateHooks.h"
#include "support/XvfbSuite.h"

using Access = MainComponentTestAccess;

namespace
{
class FirmwareChoiceTest : public XvfbSuite
{
protected:
    void SetUp() override
    {
        // Every test needs the virtual display up before any component work.
        ASSERT_TRUE (xvfb->running());
        sandbox.component->stopTimer(); // no device scan: the tests add their own rows
        Access::consumeStartupDownload (*sandbox.component);
    }

    void TearDown() override
    {
        // The modifier key source and the two globals are process-wide and outlive each test, so
        // each is reset for the next one.
        setModifierKeySource ({});
        g_bAutoUpdate = false;
        g_nSerialNumber = 0;
    }

    // Adds one entry to the component's firmware list. The filename packs the id in hex and the
    // revision in decimal: device 41, revision 7.0, PCB 1 gives "T290700P1.bin", the name the
    // auto-update log line shows.
    FirmwareEntry* image (uint8_t deviceId, uint8_t hi, uint8_t lo, uint8_t pcb, const char* date, bool present)
    {
        auto* entry = Access::firmware (*sandbox.component).add (new FirmwareEntry());
        entry->deviceId = deviceId;
        entry->fwRevHi = hi;
        entry->fwRevLo = lo;
        entry->pcbRev = pcb;
        entry->date = date;
        entry->downloaded = present;
        entry->filename = juce::String::formatted ("T%02x%02d%02dP%d.bin", deviceId, hi, lo, pcb);
        if (present)
        {
            // A real file with its digest: a start checks the image first.
            const auto file = dataFolder().getChildFile (entry->filename);
            file.replaceWithText (entry->filename);
            // A file that cannot be read leaves a value-initialised digest.
            entry->expectedSha256 = readFileSha256 (file).value_or (Sha256Digest{});
        }
        return entry;
    }

    DeviceRow* row (uint8_t deviceId, uint8_t pcb, uint8_t fwHi, uint8_t fwLo, uint32_t date)
    {
        // modelCode is set equal to deviceId. The description is "row N" with N the row count
        // before this row is added, so the first row is "row 0".
        auto* record = new DeviceRow();
        record->deviceId = deviceId;
        record->modelCode = deviceId;
        record->pcb = pcb;
        record->fwHi = fwHi;
        record->fwLo = fwLo;
        record->firmwareDate = date;
        record->description = "row " + juce::String (rows().size());
        sandbox.component->addDevice (record);
        return record;
    }

    juce::OwnedArray<DeviceRow>& rows()
    {
        return Access::rows (*sandbox.component);
    }

    static void runMessageLoop()
    {
        // Runs the dispatch loop for 50 ms so that queued notifications, such as the combo box's
        // change, are delivered.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    static int logCount (const juce::String& line)
    {
        // Counts exact matches only, so a line logged twice counts 2.
        int n = 0;
        for (const auto& l : appLogLines())
            n += l == line ? 1 : 0;
        return n;
    }

    // A start programs nothing here.
    RecordingUpdateHooks updateHooks;
    // The window makes the shared fonts before the component; here the sandbox does.
    AppSandbox sandbox{ AppSandbox::Options()
                            .withSharedFonts()
                            .withEnv ("LANG", "he_IL.UTF-8")
                            .withEnv ("LC_ALL", std::nullopt)
                            .withEnv ("LC_MESSAGES", std::nullopt) };
};

// Aug 08, 2019 as a device reports it.
constexpr uint32_t kAug082019 = 0x3828;
} // namespace

TEST_F (FirmwareChoiceTest, MatchingFillsTheComboAndShowsOrHidesTheRow)
{
    image (40, 15, 7, 1, "Jan 01, 2024", true);
    image (40, 16, 0, 3, "Feb 02, 2024", false);
    auto* newest = image (40, 16, 0, 2, "Mar 03, 2024", false); // same rank, later in the list
    image (40, 15, 10, 1, "Apr 04, 2024", true);
    image (41, 20, 0, 1, "May 05, 2024", true);
    image (51, 0, 0, 0, "Jun 06, 2024", true);

    // dx is device 40 with PCB 2; zeroOnly and none are both device 51 and differ only in PCB 1
    // against PCB 0.
    auto* dx = row (40, 2, 1, 0, kAug082019);
    auto* zeroOnly = row (51, 1, 1, 0, kAug082019);
    auto* none = row (51, 0, 1, 0, kAug082019);

    // PCB 2 takes the images for PCB 2 and above; the first 16.0 listed is chosen.
    ASSERT_EQ (dx->candidates.size(), 2u);
    EXPECT_EQ (dx->firmwareCombo->getNumItems(), 2);
    EXPECT_EQ (dx->firmwareCombo->getItemText (0), "16.0");
    // Item ids count up from 0x10000 for candidates[0], so the second item is 0x10001.
    EXPECT_EQ (dx->firmwareCombo->getItemId (1), 0x10001);
    EXPECT_EQ (dx->firmwareCombo->getSelectedId(), 0x10000);
    EXPECT_NE (dx->selected, newest);
    EXPECT_EQ (dx->selected, dx->candidates[0]);
    EXPECT_EQ (dx->newDateLabel->getText(), "Feb 02, 2024");
    for (juce::Component* c : { (juce::Component*) dx->firmwareCombo.get(), (juce::Component*) dx->newDateLabel.get(),
                                (juce::Component*) dx->actionButton.get() })
        EXPECT_TRUE (c->isVisible());
    EXPECT_TRUE (dx->firmwareCombo->isEnabled());
    EXPECT_TRUE (dx->actionButton->isEnabled());
    EXPECT_EQ (dx->actionButton->getButtonText(), "") << "the text comes from the next refresh";

    // A 0.0 image is a candidate but nothing is offered; PCB 0 of an R24 gets no candidate at all.
    EXPECT_EQ (zeroOnly->candidates.size(), 1u);
    EXPECT_TRUE (none->candidates.empty());
    for (auto* r : { zeroOnly, none })
    {
        EXPECT_FALSE (r->firmwareCombo->isVisible());
        EXPECT_FALSE (r->newDateLabel->isVisible());
        EXPECT_FALSE (r->actionButton->isVisible());
        EXPECT_EQ (r->selected, nullptr);
    }
}

TEST_F (FirmwareChoiceTest, PickingAnotherImageUpdatesDateAndButton)
{
    image (40, 6, 5, 1, "Aug 08, 2019", true);
    image (40, 7, 0, 1, "Jan 01, 2024", false);
    // The row runs 6.5, so of its two candidates the 6.5 image is current and the 7.0 one is not
    // downloaded.
    auto* dx = row (40, 1, 6, 5, kAug082019);
    runMessageLoop(); // the matching's own notification
    sandbox.component->refreshUpdateButtons();
    // Matching picked 7.0, whose image is absent, so the button offers the download.
    EXPECT_EQ (dx->actionButton->getButtonText(), "Get Firmware");

    dx->firmwareCombo->setSelectedId (0x10000); // as the user's pick arrives: asynchronously
    // The pick is delivered asynchronously, so until the loop runs the row still holds 7.0.
    EXPECT_EQ (dx->selected->fwRevHi, 7);
    runMessageLoop();
    EXPECT_EQ (dx->selected, dx->candidates[0]);
    EXPECT_EQ (dx->newDateLabel->getText(), "Aug 08, 2019");
    // Id 0x10000 is candidates[0], the 6.5 image; it matches the device, so the button reads
    // "Current" and is disabled.
    EXPECT_EQ (dx->actionButton->getButtonText(), "Current");
    EXPECT_FALSE (dx->actionButton->isEnabled());

    // Shift+Ctrl+Alt opens an up-to-date row; without the image it offers the download.
    setModifierKeySource (
        [] {
            return juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                                       juce::ModifierKeys::altModifier);
        });
    sandbox.component->refreshUpdateButtons();
    EXPECT_TRUE (dx->actionButton->isEnabled());
    EXPECT_EQ (dx->actionButton->getButtonText(), "Current");
    // With the selected image marked absent, the open row turns back into a download offer.
    dx->selected->downloaded = false;
    sandbox.component->refreshUpdateButtons();
    EXPECT_EQ (dx->actionButton->getButtonText(), "Get Firmware");

    // Two of the three keys are not the chord.
    setModifierKeySource ([] { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier); });
    sandbox.component->refreshUpdateButtons();
    EXPECT_FALSE (dx->actionButton->isEnabled());
    EXPECT_EQ (dx->actionButton->getButtonText(), "Current");
}

TEST_F (FirmwareChoiceTest, SerialSwitchOpensEveryRowDoneRowsKeepTheirButton)
{
    image (40, 6, 5, 1, "Aug 08, 2019", true);
    // Both rows are device 40 matched to the 6.5 image; done is marked finished with its own
    // button text.
    auto* current = row (40, 1, 6, 5, kAug082019);
    auto* done = row (40, 1, 6, 4, kAug082019);
    done->done = true;
    done->actionButton->setButtonText ("Complete");

    // A nonzero serial number opens every row that is not done as "Update", even one already
    // current.
    g_nSerialNumber = 0x28a12345;
    sandbox.component->refreshUpdateButtons();
    EXPECT_TRUE (current->actionButton->isEnabled());
    EXPECT_EQ (current->actionButton->getButtonText(), "Update");
    EXPECT_EQ (done->actionButton->getButtonText(), "Complete");
}

TEST_F (FirmwareChoiceTest, AutoUpdateStartsTheFirstRowWhoseImageIsPresent)
{
    image (40, 7, 0, 1, "Jan 01, 2024", false);
    image (41, 7, 0, 1, "Jan 01, 2024", true);
    image (48, 7, 0, 1, "Jan 01, 2024", true);
    // Device 40's image is absent while 41's and 48's are present; rows are added in that order,
    // which decides the row auto-update starts.
    auto* absent = row (40, 1, 6, 5, kAug082019);
    auto* first = row (41, 1, 6, 5, kAug082019);
    auto* second = row (48, 1, 6, 5, kAug082019);

    g_bAutoUpdate = true;
    Access::scanned (*sandbox.component);
    sandbox.component->refreshUpdateButtons();
    EXPECT_EQ (absent->actionButton->getButtonText(), "Get Firmware");
    EXPECT_FALSE (absent->autoUpdate);
    EXPECT_EQ (first->actionButton->getButtonText(), "Downloading...");
    EXPECT_TRUE (first->autoUpdate);
    // Starting one row clears the global, so the third row is not started and shows "Update".
    EXPECT_FALSE (g_bAutoUpdate);
    EXPECT_EQ (second->actionButton->getButtonText(), "Update");
    EXPECT_FALSE (second->autoUpdate);

    // A second refresh with the flag cleared starts nothing more: the download line stays at one.
    sandbox.component->refreshUpdateButtons();
    EXPECT_EQ (logCount ("AUTOUPDATE starting download"), 1);
    // Started as a press would: the image passed its check and the update was asked for.
    EXPECT_EQ (logCount ("User requested firmware update [T290700P1.bin] on [row 1] SN [-]."), 1);
    // The running row's combo is locked while its update goes on.
    EXPECT_FALSE (first->firmwareCombo->isEnabled());
}

TEST_F (FirmwareChoiceTest, InvalidDeviceDateIsLoggedAtEveryRefresh)
{
    image (40, 6, 5, 1, "Unknown", true);
    auto* r = row (40, 1, 6, 5, 0xF0E1); // year offset 127
    sandbox.component->refreshUpdateButtons();
    sandbox.component->refreshUpdateButtons();
    // The warning is logged on each refresh, not only the first.
    EXPECT_EQ (logCount ("Device Firmware Date invalid!"), 2);
    EXPECT_EQ (r->actionButton->getButtonText(), "Current") << "\"Unknown\" equals an image date of \"Unknown\"";
}

TEST_F (FirmwareChoiceTest, HeadersAndWarningLinesStandInPlace)
{
    const struct
    {
        const char* text;
        juce::Rectangle<int> bounds;
    } expected[] = {
        { "Description", { 16, 24, 250, 24 } }, { "Serial Number", { 274, 24, 96, 24 } }, { "Current Firmware", { 378, 4, 198, 24 } },
        { "Revision", { 378, 24, 88, 24 } },    { "Date", { 474, 24, 120, 24 } },         { "New Firmware", { 602, 4, 198, 24 } },
        { "Revision", { 602, 24, 88, 24 } },    { "Date", { 698, 24, 120, 24 } },
    };
    // The fonts must differ, otherwise checking which font the headers and lines use would prove
    // nothing.
    ASSERT_NE (g_pMainFont->getTypefaceName(), g_pHebrewFont->getTypefaceName());
    auto& headers = Access::headers (*sandbox.component);
    // "Current Firmware" and "New Firmware" sit at y 4 above their Revision and Date headers at y
    // 24, starting at the same x, 378 and 602.
    for (size_t i = 0; i < headers.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_NE (headers[i], nullptr);
        EXPECT_EQ (headers[i]->getText(), expected[i].text);
        EXPECT_EQ (headers[i]->getBounds(), expected[i].bounds);
        EXPECT_TRUE (headers[i]->isVisible());
        EXPECT_FALSE (headers[i]->isEditableOnSingleClick() || headers[i]->isEditableOnDoubleClick());
        EXPECT_EQ (headers[i]->getFont().getTypefaceName(), g_pMainFont->getTypefaceName());
    }

    auto* bar = Access::appBar (*sandbox.component);
    ASSERT_NE (bar, nullptr);
    // The app bar exists at fixed bounds but is hidden.
    EXPECT_FALSE (bar->isVisible());
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (256, 668, 512, 24));

    // LANG asks for Hebrew: its lines, centred, in the Hebrew font (the main font otherwise).
    const auto hebrew = warningLinesFor ("he");
    for (int n : { 1, 2 })
    {
        SCOPED_TRACE (n);
        auto* line = Access::line (*sandbox.component, n);
        ASSERT_NE (line, nullptr);
        EXPECT_TRUE (line->isVisible());
        EXPECT_EQ (line->getText(), n == 1 ? hebrew.line1 : hebrew.line2);
        EXPECT_EQ (line->getBounds(), juce::Rectangle<int> (16, n == 1 ? 696 : 724, 992, 24));
        EXPECT_EQ (line->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (line->getFont().getTypefaceName(), g_pHebrewFont->getTypefaceName());
    }
}
