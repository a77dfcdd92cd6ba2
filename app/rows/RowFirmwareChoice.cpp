// MainComponent's firmware choice per row: the matching that fills a row's combo box, the user's
// pick, and the refresh of every row's action button (which also starts the "AUTOUPDATE" row).

#include "app/MainComponent.h"
#include "app/rows/FirmwareMatching.h"
#include "app/rows/HeldModifierKeys.h"
#include "app/rows/UpdateButtonRules.h"
#include "device/ProcessGlobals.h"
#include "device/programming/ProgrammingThread.h"

void MainComponent::matchFirmwareToDevice (DeviceRow* row)
{
    auto& combo = *row->firmwareCombo;
    combo.clear();
    row->candidates.clear();

    auto match = matchFirmware (firmwareList, row->deviceId, row->pcb);
    for (size_t i = 0; i < match.candidates.size(); ++i)
        combo.addItem (firmwareChoiceText (*match.candidates[i]), kFirmwareComboIdBase + static_cast<int> (i));
    row->candidates = std::move (match.candidates);

    // Only a 0.0 image, or none: nothing worth offering. The text of the button comes from the
    // next refresh.
    const bool offer = match.bestRank != 0;
    if (offer)
    {
        combo.setSelectedId (kFirmwareComboIdBase + static_cast<int> (match.bestIndex));
        row->selected = row->candidates[match.bestIndex];
        row->newDateLabel->setText (row->selected->date, juce::dontSendNotification);
    }
    combo.setVisible (offer);
    combo.setEnabled (offer);
    row->newDateLabel->setVisible (offer);
    row->actionButton->setVisible (offer);
    row->actionButton->setEnabled (offer);
}

void MainComponent::comboBoxChanged (juce::ComboBox* combo)
{
    const int rowIndex = combo->getProperties()["dev_index"];
    auto* row = rows[rowIndex];
    if (row == nullptr || row->firmwareCombo.get() != combo)
        return;

    // A cleared box (a matching that found nothing) has no item to take.
    const int index = combo->getSelectedId() - kFirmwareComboIdBase;
    if (index < 0 || static_cast<size_t> (index) >= row->candidates.size())
        return;

    row->selected = row->candidates[static_cast<size_t> (index)];
    row->newDateLabel->setText (row->selected->date, juce::dontSendNotification);
    refreshUpdateButtons();
}

void MainComponent::refreshUpdateButtons()
{
    // By index: a start below may show boxes whose message loop runs on.
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows[i];
        // The running row's button belongs to the status display.
        if (row->selected == nullptr || row->done || (programmingThread != nullptr && programmingThread->m_pDevice == row))
            continue;

        bool dateInvalid = false;
        const auto deviceDate = deviceFirmwareDateText (row->firmwareDate, dateInvalid);
        if (dateInvalid)
            logIfOpen ("Device Firmware Date invalid!");

        UpdateButtonInputs inputs;
        inputs.upToDate = isUpToDate (row->fwHi, row->fwLo, deviceDate, *row->selected);
        inputs.imagePresent = row->selected->downloaded;
        inputs.autoUpdate = g_bAutoUpdate && autoUpdateMayStart();
        inputs.serialGiven = g_nSerialNumber != 0;
        inputs.shiftCtrlAltHeld = shiftCtrlAltHeld();
        inputs.downloadRunning = row == downloadRow;
        const auto state = decideUpdateButton (inputs);

        auto& button = *row->actionButton;
        button.setEnabled (state.enabled);
        button.setButtonText (state.text);

        if (state.startAutoUpdate)
        {
            g_bAutoUpdate = false;
            row->autoUpdate = true;
            logIfOpen ("AUTOUPDATE starting download");
            buttonClicked (&button);
        }
    }
}
