// Update starts through the real main component: per family the boxes, the log and whether a
// thread starts; the image as read once and enlarged; the clicks that must do nothing.

#include "integration/update/UpdateFixture.h"

#include "app/rows/DeviceRowText.h"

namespace
{
// The box titles that hooks.boxes records; every table below compares against these exact strings,
// so a change of title in the component shows up here.
const juce::String kConfirm = "Firmware Update Confirmation";
const juce::String kPcb = "PCB Revision Error";
const juce::String kProm = "PROM Select Warning";
const juce::String kRevision = "Firmware Revision Error";
// Logged when an automatic start ends in a refusal; the tests expect it exactly when the hooks
// recorded an exit code.
const juce::String kAutoFailed = "AUTOUPDATE: Firmware update failed, closing application.";

// Joins the titles with "|" so that a failed EXPECT_EQ prints the whole sequence, e.g. {kProm,
// kConfirm} gives "PROM Select Warning|Firmware Update Confirmation"; no boxes gives an empty
// string.
std::string titles (const std::vector<juce::String>& boxes)
{
    juce::StringArray a;
    for (const auto& b : boxes)
        a.add (b);
    return a.joinIntoString ("|").toStdString();
}
} // namespace

// Each case sets the simulated adapter's jumper and the image's PCB, clicks once, then checks the
// boxes and their order against the log, the exit codes, and whether a thread and its progress bar
// appeared.
TEST_F (UpdateTest, CardStartsShowTheirBoxesThenLogAndStartOnlyWhenAllowed)
{
    const struct
    {
        const char* name;
        bool talun;
        uint8_t imagePcb;
        // Goes to the simulated adapter as prom2Selected; false makes the PROM warning come before
        // the confirmation.
        bool prom2;
        bool automatic;
        bool ok;
        std::vector<juce::String> boxes;
        // Whether the log holds the entry "MISTAT [00000000]" followed by LF.
        bool mistatLine;
        bool thread;
        // Exit codes the hooks recorded; only the automatic lower-PCB case expects {1}.
        std::vector<int> exitCodes;
    } cases[] = {
        { "PCB equal, PROM2, OK", false, 2, true, false, true, { kConfirm }, false, true, {} },
        { "PCB lower is refused", false, 1, true, false, true, { kPcb }, false, false, {} },
        { "automatic, PCB lower: logged, no box, the application ends", false, 1, true, true, true, {}, false, false, { 1 } },
        { "PROM1 jumper warns, then asks", false, 2, false, false, true, { kProm, kConfirm }, true, true, {} },
        { "automatic with PROM1: no box, no MISTAT line", false, 2, false, true, true, {}, false, true, {} },
        { "Cancel", false, 2, true, false, false, { kConfirm }, false, false, {} },
        { "Talun PROM1 logs MISTAT 0", true, 1, false, false, true, { kProm, kConfirm }, true, true, {} },
        { "Talun PROM2", true, 1, true, false, true, { kConfirm }, false, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs its own component, so that box counts, threads and log lines of the
        // previous case do not leak into this one.
        freshComponent();
        sim::SimAdapterConfig card;
        card.deviceId = c.talun ? TALUN_DEVICE_ID : 0x28;
        card.pcb = c.talun ? 1 : 2;
        card.prom2Selected = c.prom2;
        // A Talun goes on adapter 1 and other cards on adapter 0, matching the adapters that
        // talunRow and cardRow give their rows.
        sandbox.driver.setAdapter (c.talun ? 1 : 0, card);
        hooks.answerOk = c.ok;
        std::vector<bool> loggedBeforeBox;
        // Runs as each box opens and records whether that box's text was already logged, so index
        // i lines up with hooks.boxes[i].
        hooks.onBox = [&] (const juce::String&, const juce::String& text) { loggedBeforeBox.push_back (newLog().contains (text)); };

        auto* entry = image (c.talun ? TALUN_DEVICE_ID : 0x28, c.imagePcb);
        // A card row always has PCB 2, so an image for PCB 1 is the lower-PCB refusal and an image
        // for PCB 2 is the equal case.
        auto* row = c.talun ? talunRow (entry) : cardRow (2, entry);
        row->autoUpdate = c.automatic;
        click (row);

        EXPECT_EQ (titles (hooks.boxes), titles (c.boxes));
        // A card's box comes before its text is logged.
        for (size_t i = 0; i < hooks.boxes.size(); ++i)
        {
            // Only warnings and refusals are checked against the log; a confirmation's text is
            // not.
            if (hooks.boxes[i] == kConfirm)
                continue;
            // The text must be absent when the box opens and present after the click.
            EXPECT_FALSE (loggedBeforeBox[i]) << hooks.boxes[i];
            EXPECT_TRUE (newLog().contains (hooks.texts[i])) << hooks.boxes[i];
        }
        const auto log = newLog();
        // Every case, cancelled and refused ones too, expects the request line and later
        // "Programming PROM2"; other entries may come between them.
        EXPECT_TRUE (inOrder (log, { "User requested firmware update [" + entry->filename + "] on [" + row->description + "] SN [-].",
                                     "Programming PROM2" }));
        // StringArray::contains matches whole entries, and the LF stays inside the entry because
        // newLog splits only at CR LF.
        EXPECT_EQ (log.contains ("MISTAT [00000000]\n"), c.mistatLine);
        EXPECT_EQ (hooks.exitCodes, c.exitCodes);
        EXPECT_EQ (log.contains (kAutoFailed), ! c.exitCodes.empty());
        EXPECT_EQ (Access::thread (*sandbox.component) != nullptr, c.thread);
        // One entry in threadsFor per started thread, and the progress bar shows only when a
        // thread started.
        EXPECT_EQ (hooks.threadsFor.size(), c.thread ? 1u : 0u);
        EXPECT_EQ (row->progressBar->isVisible(), c.thread);
        // The firmware combo stays disabled after every click, whatever the outcome.
        EXPECT_FALSE (row->firmwareCombo->isEnabled());
        // Only non-Talun cards with a lower image PCB log this text, naming the product for 0x28
        // and the card's PCB 2.
        if (c.imagePcb < 2 && ! c.talun)
        {
            EXPECT_TRUE (log.contains (juce::String ("The selected firmware will not work on the ") + getProductName (0x28) +
                                       " with PCB Revision 2"));
        }
    }
}

TEST_F (UpdateTest, UnitStartsLogThenShowTheirBoxesAndRefuseWhatTheUnitCannotTake)
{
    // These values go into register 1 as the family; quenda also serves as a mode in register 6,
    // which puts the last case's Orelle 8 into Quenda mode.
    constexpr uint8_t vanto = 0x31, quenda = 0x60, orelle16 = 0x26, orelle8 = 0x27;
    const struct
    {
        const char* name;
        uint8_t kind;
        uint8_t deviceId;
        uint8_t family;
        uint8_t mode;
        uint8_t fwHi, fwLo;
        uint8_t devicePcb, imagePcb;
        // 0 makes the PROM warning come before the confirmation, as in the Vanto PROM1 case.
        uint8_t promSelect;
        std::vector<juce::String> boxes;
        // unitRow marks register 34 with 0x5A; true expects 0 after the click, false expects the
        // mark kept.
        bool register34Cleared;
    } cases[] = {
        { "Vanto PCB 3, image for 2", ROW_DRIVER_MIDI_UNIT, 49, vanto, 0, 6, 5, 3, 2, 1, { kPcb }, true },
        { "Vanto PCB 3, image for 3, PROM1", ROW_DRIVER_MIDI_UNIT, 49, vanto, 0, 6, 5, 3, 3, 0, { kProm, kConfirm }, true },
        { "Orelle 16 at 26 over Thunderbolt", ROW_DRIVER_MIDI_UNIT, 38, orelle16, 0, 26, 0, 1, 1, 0, { kRevision }, false },
        { "Orelle 16 at 27 over Thunderbolt", ROW_DRIVER_MIDI_UNIT, 38, orelle16, 0, 27, 0, 1, 1, 0, { kConfirm }, false },
        { "Orelle 8 at 26 over USB", ROW_USB_MIDI_UNIT, 39, orelle8, 0, 26, 0, 1, 1, 0, { kConfirm }, false },
        { "Orelle 16 at 26 on the network", ROW_NETWORK_UNIT, 38, orelle16, 0, 26, 0, 1, 1, 0, { kConfirm }, false },
        { "Quenda 1.13", ROW_USB_MIDI_UNIT, 96, quenda, 0, 1, 13, 1, 1, 1, { kConfirm }, true },
        { "Quenda 1.14", ROW_USB_MIDI_UNIT, 96, quenda, 0, 1, 14, 1, 1, 1, { kRevision }, true },
        { "Quenda 1.18", ROW_USB_MIDI_UNIT, 96, quenda, 0, 1, 18, 1, 1, 1, { kRevision }, true },
        { "Quenda 1.19", ROW_USB_MIDI_UNIT, 96, quenda, 0, 1, 19, 1, 1, 1, { kConfirm }, true },
        { "Quenda 1.27", ROW_USB_MIDI_UNIT, 96, quenda, 0, 1, 27, 1, 1, 1, { kRevision }, true },
        { "Orelle 8 in Quenda mode at 1.14", ROW_USB_MIDI_UNIT, 96, orelle8, quenda, 1, 14, 1, 1, 1, { kRevision }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // hooks.answerOk stays true, so a case that ends with a confirmation starts; "Quenda 1.14"
        // ends with kRevision and so is refused.
        const bool started = c.boxes.back() == kConfirm;
        // Declared outside the inner loop: the pass by hand runs first and keeps the refusal text,
        // which the automatic pass then looks for in the log.
        juce::String refusal;
        for (const bool automatic : { false, true })
        {
            SCOPED_TRACE (automatic ? "automatic" : "by hand");
            freshComponent();
            std::vector<bool> loggedBeforeBox;
            bool pollingDuringConfirmation = false;
            // Besides the log check, this records whether remote polling is on while the
            // confirmation is open.
            hooks.onBox = [&] (const juce::String& title, const juce::String& text)
            {
                loggedBeforeBox.push_back (newLog().contains (text));
                if (title == kConfirm)
                    pollingDuringConfirmation = Access::pollingRemotes (*sandbox.component);
            };
            auto* row = unitRow (c.kind, c.deviceId, c.family, c.mode, c.devicePcb, image (c.deviceId, c.imagePcb));
            row->fwHi = c.fwHi;
            row->fwLo = c.fwLo;
            row->promSelect = c.promSelect;
            row->autoUpdate = automatic;
            click (row);

            // An automatic update still shows a unit's warning and confirmation, but a refusal ends
            // it with its text in the log instead of a box that nobody would close.
            auto boxes = c.boxes;
            // An automatic refusal shows no final box, e.g. the Vanto PCB case {kPcb} becomes {},
            // while {kProm, kConfirm} stays whole.
            if (automatic && ! started)
                boxes.pop_back();
            EXPECT_EQ (titles (hooks.boxes), titles (boxes));
            for (size_t i = 0; i < hooks.boxes.size(); ++i)
            {
                if (hooks.boxes[i] != kConfirm)
                {
                    // The reverse of cards: a unit's text is already in the log when its box
                    // opens.
                    EXPECT_TRUE (loggedBeforeBox[i]) << "a unit's text is logged before its box: " << hooks.boxes[i];
                }
            }
            if (! started && ! automatic)
                refusal = hooks.texts.back();
            const auto log = newLog();
            EXPECT_EQ (hooks.exitCodes, (automatic && ! started) ? std::vector<int>{ 1 } : std::vector<int>{});
            EXPECT_TRUE (
                inOrder (log, (automatic && ! started) ? std::vector<juce::String>{ refusal, kAutoFailed } : std::vector<juce::String>{}));
            EXPECT_EQ (log.contains (kAutoFailed), automatic && ! started);
            EXPECT_EQ (Access::thread (*sandbox.component) != nullptr, started);
            // Polling is off during the confirmation exactly when the start goes on, and off after
            // the click in every case.
            EXPECT_EQ (pollingDuringConfirmation, started);
            EXPECT_FALSE (Access::pollingRemotes (*sandbox.component));
            EXPECT_EQ (row->unit->m_aRegisters[34], c.register34Cleared ? 0 : 0x5A);
            // Every case leaves the unit in STATE_PROGRAMMING, refusals included.
            EXPECT_EQ (row->unit->GetState(), CSysExRegisters::STATE_PROGRAMMING);
        }
    }
}

TEST_F (UpdateTest, ImageIsReadOnceAndEnlargedToWholeBlocksOnlyForPacketRoutines)
{
    const struct
    {
        const char* name;
        // -1 and -2 choose the row builder; any other value becomes the unit's register 1.
        int family; // -1 card, -2 Talun, else a unit's register 1
        size_t size;
        // Expected size of row->image: for unit and Talun rows 1025 rounds up to 2048 and 1024
        // stays 1024; a driver card keeps 1025.
        size_t buffer;
    } cases[] = {
        { "unit, 1024 bytes", 0x31, 1024, 1024 },
        { "unit, 1025 bytes", 0x31, 1025, 2048 },
        { "Talun, 1025 bytes", -2, 1025, 2048 },
        { "driver card, 1025 bytes", -1, 1025, 1025 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshComponent();
        auto* entry = image (c.family == -2 ? TALUN_DEVICE_ID : 0x28, 3, 7, 5, c.size);
        const auto file = dataFolder().getChildFile (entry->filename);
        juce::MemoryBlock original;
        // Read before the click, to compare with the bytes the row ends up holding.
        file.loadFileAsData (original);
        // The file changes while the confirmation is open: what was checked is what is programmed.
        hooks.onBox = [&] (const juce::String& title, const juce::String&)
        {
            if (title == kConfirm)
                file.replaceWithText ("something else");
        };
        auto* row = c.family == -1   ? cardRow (2, entry)
                    : c.family == -2 ? talunRow (entry)
                                     : unitRow (ROW_USB_MIDI_UNIT, 49, (uint8_t) c.family, 0, 3, entry);
        click (row);

        ASSERT_NE (Access::thread (*sandbox.component), nullptr);
        EXPECT_EQ (row->imageSize, c.size);
        EXPECT_EQ (row->image.getSize(), c.buffer);
        // imageData points into the row's own buffer, not at separate storage.
        EXPECT_EQ (row->imageData, row->image.getData());
        EXPECT_EQ (juce::MemoryBlock (row->imageData, c.size), original);
        // The padding past imageSize must be zero bytes.
        for (size_t i = c.size; i < c.buffer; ++i)
            ASSERT_EQ (row->imageData[i], 0) << i;
    }
}

TEST_F (UpdateTest, EmptyImageIsRefusedLikeAWrongDigest)
{
    auto* entry = image (0x28, 2, 7, 5, 0);
    // With the correct digest, the refusal can only come from the file being empty, and it is
    // logged in the words used for a wrong digest.
    entry->expectedSha256 = sha256Of ("", 0); // the digest of nothing matches an empty file
    ASSERT_TRUE (dataFolder().getChildFile (entry->filename).existsAsFile());
    ASSERT_EQ (dataFolder().getChildFile (entry->filename).getSize(), 0);
    auto* row = cardRow (2, entry);
    click (row);
    EXPECT_TRUE (newLog().contains ("Firmware file [" + entry->filename + "] has an invalid SHA256 signature.  Removing file."));
    // The file is removed and the entry marked as not downloaded; no box opens and no thread
    // starts.
    EXPECT_FALSE (dataFolder().getChildFile (entry->filename).exists());
    EXPECT_FALSE (entry->downloaded);
    EXPECT_TRUE (hooks.boxes.empty());
    EXPECT_EQ (Access::thread (*sandbox.component), nullptr);
}

TEST_F (UpdateTest, ShiftCtrlAltForcesPromOneAndTheRowKeepsIt)
{
    setModifierKeySource (
        [] {
            return juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                                       juce::ModifierKeys::altModifier);
        });
    // Cancelling both confirmations keeps the button enabled, so the same row can be clicked a
    // second time.
    hooks.answerOk = false;
    auto* row = cardRow (2, image (0x28, 2));
    // Set to 2 first; the held keys turn it to 0, and the second click without keys keeps 0, so
    // PROM1 is logged twice.
    row->promChoice = 2;
    click (row);
    setModifierKeySource ({});
    click (row);
    const auto log = newLog();
    EXPECT_EQ (row->promChoice, 0);
    EXPECT_TRUE (inOrder (log, { "Programming PROM1", "Programming PROM1" }));
    EXPECT_FALSE (log.contains ("Programming BOTH PROMs"));
    // Cancelled: the button may be pressed again, and was.
    EXPECT_TRUE (row->actionButton->isEnabled());
    EXPECT_EQ (hooks.boxes.size(), 2u);
}

TEST_F (UpdateTest, ClicksAreIgnoredDuringAnApplicationDownloadOrARunOrFromAnotherButton)
{
    auto* first = cardRow (2, image (0x28, 2));
    auto* second = cardRow (2, first->selected);

    // The flag is raised only around this one click, which must do nothing.
    Access::appDownload (*sandbox.component) = true;
    click (first);
    Access::appDownload (*sandbox.component) = false;

    juce::TextButton stranger;
    // The button carries a dev_index property but is not a row's button; the checks below expect
    // no box and no request line from it.
    stranger.getProperties().set ("dev_index", 0);
    sandbox.component->buttonClicked (&stranger);
    EXPECT_TRUE (hooks.boxes.empty());
    EXPECT_FALSE (newLog().joinIntoString ("|").contains ("User requested"));

    click (first);
    // The first real click starts a thread for first; the later clicks on second and first add no
    // box and no thread, so the single box is first's confirmation.
    ASSERT_EQ (hooks.threadsFor, std::vector<DeviceRow*>{ first });
    click (second);
    click (first);
    EXPECT_EQ (hooks.boxes.size(), 1u);
    EXPECT_EQ (hooks.threadsFor.size(), 1u);

    // A refresh leaves the running row's button to the status display.
    first->actionButton->setButtonText ("Erasing...");
    sandbox.component->refreshUpdateButtons();
    EXPECT_EQ (first->actionButton->getButtonText(), "Erasing...");
    EXPECT_EQ (second->actionButton->getButtonText(), "Update");
}

// A box's loop runs the timer, and so whatever it starts: a start confirmed after another update
// began is refused, and the running update goes on untouched.
TEST_F (UpdateTest, AStartConfirmedAfterAnotherUpdateBeganIsRefused)
{
    auto* first = cardRow (2, image (0x28, 2));
    auto* second = cardRow (2, first->selected);
    ProgrammingThread* running = nullptr;
    // While first's box is open, the hook starts second directly, only once because of the running
    // guard, so that first's confirmed start finds an update already going.
    hooks.onBox = [&] (const juce::String&, const juce::String&)
    {
        if (running == nullptr)
        {
            Access::begin (*sandbox.component, second);
            running = Access::thread (*sandbox.component);
        }
    };
    click (first);
    ASSERT_NE (running, nullptr);
    // Only second's thread was started, and the component still holds that same thread afterwards.
    EXPECT_EQ (hooks.threadsFor, std::vector<DeviceRow*>{ second });
    EXPECT_EQ (Access::thread (*sandbox.component), running);
    // first's request is logged, then its refusal, with the row named by its description "row 0".
    EXPECT_TRUE (inOrder (newLog(), { "User requested firmware update [" + first->selected->filename + "] on [row 0] SN [-].",
                                      "Update of [row 0] refused: another firmware update is in progress." }));
}
