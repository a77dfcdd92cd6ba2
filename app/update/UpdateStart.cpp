// The two update starts: the checks and warnings of the row's family, the user's confirmation and
// the one programming thread. Card rows show a box before logging its text, SysEx rows log first;
// an automatic update skips the card's boxes but never a SysEx row's warning and confirmation. A
// refusal in an automatic update ends the application with its text in the log: nobody is there to
// close its box. A start never replaces the running update; one confirmed after another began (a
// box's loop runs the timer) is refused with a log line.

#include "app/MainComponent.h"
#include "app/rows/DeviceRowText.h"
#include "app/rows/HeldModifierKeys.h"
#include "app/update/RowImage.h"
#include "app/update/UpdateHooks.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/mixer/MixerRequests.h"
#include "device/programming/TalunRegisterAccess.h"
#include "device/sysex/UnitRegisters.h"
#include "device/unit/CMidiDevice.h"

namespace
{
// An Orelle reached through a Thunderbolt card's MIDI port takes an update from this firmware on.
constexpr uint8_t kOrelleThunderboltFirmware = 27;
// Quenda firmware that only takes an update from a memory card: 1.14 to 1.18, and 1.27.
bool quendaNeedsMemoryCard (uint16_t firmware)
{
    return (firmware >= 0x10E && firmware <= 0x112) || firmware == 0x11B;
}

juce::String pcbErrorText (const DeviceRecord& row)
{
    return juce::String ("The selected firmware will not work on the ") + getProductName (row.modelCode) + " with PCB Revision " +
           juce::String (row.pcb);
}

juce::String confirmationText (const char* modelName, const FirmwareEntry& entry)
{
    return juce::String ("About to program '") + modelName + "' with Firmware Version " + juce::String (entry.fwRevHi) + "." +
           juce::String (entry.fwRevLo) + "\n";
}

// Shift+Ctrl+Alt forces PROM1, and the row keeps it for later starts.
void choosePromAndLog (DeviceRecord& row)
{
    if (shiftCtrlAltHeld())
        row.promChoice = 0;
    static const char* const names[] = { "Programming PROM1", "Programming PROM2", "Programming BOTH PROMs" };
    if (row.promChoice < 3)
        logIfOpen (names[row.promChoice]);
}
} // namespace

void MainComponent::beginProgramming (DeviceRow* row)
{
    // A box's loop may have let something else start or end meanwhile: a running update is never
    // stopped for another (its device would be left half-programmed), and an ended run starts nothing.
    if (programmingThread != nullptr || autoUpdateEnded)
    {
        logIfOpen ("Update of [" + row->description +
                   "] refused: " + (autoUpdateEnded ? "the automatic run has ended." : "another firmware update is in progress."));
        return;
    }
    // An update confirmed by hand before the automatic start is the run's update: the run ends with it.
    if (g_bAutoUpdate && autoUpdateRun)
    {
        g_bAutoUpdate = false;
        row->autoUpdate = true;
        logIfOpen ("AUTOUPDATE: the update started by hand is the run's update.");
    }
    row->progress = 0.0;
    row->progressBar->setVisible (true);
    // Every run shows its first stage, whatever the one before it left.
    lastShownState = kNothingShown;
    lastShownProgress = kNothingShown;
    programmingThread = makeProgrammingThread (row);
}

void MainComponent::startPCIeUpdate (DeviceRow* row)
{
    const auto& entry = *row->selected;
    if (isTalunRow (*row))
        padImageToBlocks (*row);

    choosePromAndLog (*row);

    if (entry.pcbRev < row->pcb)
    {
        const auto text = pcbErrorText (*row);
        if (row->autoUpdate)
            return reportFailure (row, "PCB Revision Error", text, {});
        showUpdateWarning ("PCB Revision Error", text);
        logIfOpen (text);
        return;
    }

    uint32_t mistat = 0;
    bool prom2Selected = false;
    if (isTalunRow (*row))
    {
        prom2Selected = row->talun != nullptr && row->talun->GetPromSelect() == 1;
    }
    else
    {
        if (row->mixer != nullptr)
            row->mixer->GetControl (row->adapter, MISTAT, 0, &mistat);
        row->pcieState = (uint8_t) ((mistat >> MISTAT_STATE_SHIFT) & MISTAT_STATE_MASK);
        row->pcieProgress = (uint8_t) ((mistat >> MISTAT_PROGRESS_SHIFT) & MISTAT_PROGRESS_MASK);
        prom2Selected = (mistat & MISTAT_PROM2_SELECTED) != 0;
    }

    const char* modelName = CMixerAPI::ModelNameForDeviceId (row->modelCode);
    if (! prom2Selected && ! row->autoUpdate)
    {
        logIfOpen (juce::String::formatted ("MISTAT [%08lx]\n", (unsigned long) mistat));
        const auto text = juce::String ("The PROM select jumper on your ") + modelName + " is set to PROM1.\n\n" +
                          "This program only updates PROM2.  The PROM select jumper must MANUALLY be moved to "
                          "PROM2 before the new firmware will become active!";
        showUpdateWarning ("PROM Select Warning", text);
        logIfOpen (text);
    }

    // A quit during the warning ended the automatic run: nothing more to ask.
    if (! row->autoUpdate && (autoUpdateEnded || ! confirmUpdate ("Firmware Update Confirmation", confirmationText (modelName, entry))))
        return;

    beginProgramming (row);
}

void MainComponent::startRemoteUpdate (DeviceRow* row)
{
    const auto& entry = *row->selected;
    auto& unit = *row->unit;
    const bool vantoOrQuenda = unit.IsVanto() || unit.IsQuendaMode();

    if (vantoOrQuenda)
        unit.SetRegister (sysex::kRegQuendaCleared, 0);
    unit.SetState (CSysExRegisters::STATE_PROGRAMMING);

    auto refuse = [this, row] (const juce::String& title, const juce::String& text) { reportFailure (row, title, text, {}); };

    if (entry.pcbRev < row->pcb)
        return refuse ("PCB Revision Error", pcbErrorText (*row));

    if ((row->deviceId == ORELLE16_DEVICE_ID || row->deviceId == ORELLE8_DEVICE_ID) && row->kind == ROW_DRIVER_MIDI_UNIT &&
        row->fwHi < kOrelleThunderboltFirmware)
        return refuse ("Firmware Revision Error",
                       "The Orelle must have Firmware 27 or higher to be updated over Thunderbolt.\n\n"
                       "Disconnect the Thunderbolt cable from the Orelle and update using the Orelle's MIDI port instead.");

    if (unit.IsQuendaMode() && quendaNeedsMemoryCard ((uint16_t) (row->fwHi * 256 + row->fwLo)))
        return refuse ("Firmware Revision Error",
                       "The Quenda firmware must be updated using a microSD card.\n\n"
                       "Please copy the new firmware .BIN file to the root folder of a freshly formatted microSD card "
                       "and update using the Quenda front panel.\n\n"
                       "Please see section 6.2.19 in the Quenda manual for detailed instructions.");

    if (vantoOrQuenda && row->promSelect != 1)
    {
        const auto text = juce::String ("The PROM select switches on your ") + getProductName (row->modelCode) + " are set to PROM1.\n\n" +
                          "This program only updates PROM2.  The PROM select switches must MANUALLY be changed to "
                          "PROM2 before the new firmware will become active!";
        logIfOpen (text);
        showUpdateWarning ("PROM Select Warning", text);
        if (autoUpdateEnded)
            return; // a quit came during the warning
    }

    padImageToBlocks (*row);
    choosePromAndLog (*row);

    // The units go on answering while the box is open: the timer polls them meanwhile.
    pollRemoteWhileDialog = true;
    const bool confirmed = confirmUpdate ("Firmware Update Confirmation", confirmationText (getProductName (row->modelCode), entry));
    pollRemoteWhileDialog = false;
    if (! confirmed)
    {
        // A quit during the box has ended the run already, with its own line.
        if (row->autoUpdate && ! autoUpdateEnded)
            endAutoUpdateRun (1, "AUTOUPDATE: Firmware update cancelled, closing application.");
        return;
    }

    beginProgramming (row);
}
