#pragma once

// The real main component with rows the tests add: card rows on a simulated driver, unit rows on
// register mirrors of their own (attached to a simulated unit where the test needs answers), the
// update hooks recorded, and the log read from the point where a test begins.

#include <gtest/gtest.h>

#include "app/AppLog.h"
#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/rows/HeldModifierKeys.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "device/programming/TalunRegisterAccess.h"
#include "device/unit/CMidiDevice.h"
#include "platform/sha256/Sha256.h"
#include "support/AppSandbox.h"
#include "support/MainComponentTestAccess.h"
#include "support/RecordingUpdateHooks.h"
#include "support/XvfbSuite.h"

using Access = MainComponentTestAccess;

class UpdateTest : public XvfbSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb->running());
        ASSERT_FALSE (HasFailure()) << "the sandbox's driver is not ready";
        {
            const auto see = sandbox.seeDriver();
            ASSERT_EQ (mixer.Open(), 0);
        }
        freshComponent();
    }

    // A new main component without rows, and nothing recorded yet: each case of a table starts here.
    void freshComponent()
    {
        auto& component = sandbox.buildComponent();
        component.stopTimer();
        Access::consumeStartupDownload (component);
        hooks.boxes.clear();
        hooks.texts.clear();
        hooks.threadsFor.clear();
        hooks.exitCodes.clear();
        hooks.onBox = nullptr;
        hooks.answerOk = true;
        setModifierKeySource ({});
        logStart = AppLog::logFile().getSize();
    }

    void TearDown() override
    {
        // The rows point at the mixer and the units.
        sandbox.component.reset();
        setModifierKeySource ({});
        mixer.CloseMixerDevice();
    }

    // An image file in the data folder with its catalog digest, of size bytes.
    FirmwareEntry* image (uint8_t deviceId, uint8_t pcb, uint8_t hi = 7, uint8_t lo = 5, size_t size = 3000)
    {
        auto* entry = Access::firmware (*sandbox.component).add (new FirmwareEntry());
        entry->deviceId = deviceId;
        entry->fwRevHi = hi;
        entry->fwRevLo = lo;
        entry->pcbRev = pcb;
        entry->date = "Jan 02, 2026";
        entry->downloaded = true;
        entry->filename = juce::String::formatted ("T%02x%02d%02dP%d.bin", deviceId, hi, lo, pcb);
        juce::MemoryBlock bytes (size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) (i * 7 + 1);
        dataFolder().createDirectory();
        // Not replaceWithData: it deletes the file when given no bytes, and an empty image must exist.
        const auto file = dataFolder().getChildFile (entry->filename);
        file.deleteFile();
        file.create();
        file.appendData (bytes.getData(), bytes.getSize());
        entry->expectedSha256 = sha256Of (bytes.getData(), bytes.getSize());
        return entry;
    }

    DeviceRow* addRow (uint8_t kind, uint8_t deviceId, uint8_t pcb, FirmwareEntry* entry)
    {
        auto* row = new DeviceRow();
        row->kind = kind;
        row->deviceId = deviceId;
        row->modelCode = deviceId;
        row->pcb = pcb;
        row->fwHi = 6;
        row->fwLo = 5;
        row->promChoice = 1;
        row->description = "row " + juce::String (rows().size());
        sandbox.component->addDevice (row);
        row->selected = entry;
        row->actionButton->setButtonText ("Update"); // as the matching leaves it
        row->actionButton->setEnabled (true);
        return row;
    }

    DeviceRow* cardRow (uint8_t pcb, FirmwareEntry* entry)
    {
        auto* row = addRow (ROW_CARD, 0x28, pcb, entry);
        row->mixer = &mixer;
        row->adapter = 0;
        return row;
    }

    DeviceRow* talunRow (FirmwareEntry* entry)
    {
        auto* row = addRow (ROW_CARD, TALUN_DEVICE_ID, 1, entry);
        talun = std::make_unique<TalunRegisterAccess> (&mixer, 1);
        row->mixer = &mixer;
        row->adapter = 1;
        row->talun = talun.get();
        return row;
    }

    // A unit row whose mirror says family (register 1) and mode (register 6); no transport unless
    // the test attaches one.
    DeviceRow* unitRow (uint8_t kind, uint8_t deviceId, uint8_t family, uint8_t mode, uint8_t pcb, FirmwareEntry* entry)
    {
        units.push_back (std::make_unique<CMidiDevice>());
        auto& unit = *units.back();
        unit.m_aRegisters[1] = family;
        unit.m_aRegisters[6] = mode;
        unit.m_aRegisters[34] = 0x5A;
        auto* row = addRow (kind, deviceId, pcb, entry);
        row->unit = &unit;
        row->promSelect = 1;
        return row;
    }

    void click (DeviceRow* row)
    {
        sandbox.component->buttonClicked (row->actionButton.get());
    }
    void tick()
    {
        Access::tick (*sandbox.component);
    }

    // The log entries written since the test began (entries end with CR LF; text may hold LF).
    juce::StringArray newLog() const
    {
        juce::MemoryBlock all;
        AppLog::logFile().loadFileAsData (all);
        const auto from = (size_t) std::min<juce::int64> (logStart, (juce::int64) all.getSize());
        const juce::String text ((const char*) all.getData() + from, all.getSize() - from);
        juce::StringArray entries;
        for (int start = 0, end; (end = text.indexOf (start, "\r\n")) >= 0; start = end + 2)
            entries.add (text.substring (start, end));
        return entries;
    }

    // The expected entries appear in this order (others may come between them).
    static ::testing::AssertionResult inOrder (const juce::StringArray& log, const std::vector<juce::String>& expected)
    {
        int at = 0;
        for (const auto& line : expected)
        {
            const int found = log.indexOf (line, false, at);
            if (found < 0)
                return ::testing::AssertionFailure() << "missing in order: [" << line << "] in\n" << log.joinIntoString ("|");
            at = found + 1;
        }
        return ::testing::AssertionSuccess();
    }

    juce::OwnedArray<DeviceRow>& rows()
    {
        return Access::rows (*sandbox.component);
    }

    RecordingUpdateHooks hooks;
    // A DX16e and a Talun card. The component finds no driver, so that no scan adds rows of its
    // own; the rows the tests add reach the simulated one through the test's mixer.
    AppSandbox sandbox{ AppSandbox::Options()
                            .withScenario ("adapter 0 id=0x0028 pcb=2\n"
                                           "adapter 1 id=0x0061 pcb=1\n")
                            .driverHidden()
                            .withSharedFonts()
                            .componentLater() };
    CMixerAPI mixer;
    std::unique_ptr<TalunRegisterAccess> talun;
    std::vector<std::unique_ptr<CMidiDevice>> units;
    juce::int64 logStart = 0;
};
