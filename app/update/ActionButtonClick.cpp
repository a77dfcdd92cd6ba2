// MainComponent::buttonClicked: a row's action button either fetches the chosen image or, when the
// image is present and passes its SHA-256 check, starts the update of the row. The image is read
// once, here: the bytes hashed are the bytes the start routines check and program. While a start
// runs, no other may begin (see startUnderWay).

#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/update/RowImage.h"
#include "device/ProcessGlobals.h"

void MainComponent::buttonClicked (juce::Button* button)
{
    if (appDownload)
        return;

    const int index = button->getProperties()["dev_index"];
    auto* row = rows[index];
    if (row == nullptr || row->actionButton.get() != button || programmingThread != nullptr || row->selected == nullptr)
        return;
    // The download and an update would share the row's bar and button.
    if (row == downloadRow)
        return;

    auto* entry = row->selected;
    const auto image = dataFolder().getChildFile (entry->filename);
    if (entry->downloaded)
    {
        // The start's boxes run the timer: no automatic start may begin beside this one.
        const juce::ScopedValueSetter<bool> underWay (startUnderWay, true);
        if (! loadVerifiedImage (*row, *entry, image))
        {
            logIfOpen ("Firmware file [" + entry->filename + "] has an invalid SHA256 signature.  Removing file.");
            image.deleteFile();
            entry->downloaded = false;
            refreshUpdateButtons();
            endAutoUpdate (row, false, nullptr);
            return;
        }

        logIfOpen ("User requested firmware update [" + entry->filename + "] on [" + row->description + "] SN [" +
                   row->serialLabel->getText() + "].");
        row->firmwareCombo->setEnabled (false);
        if (isCardRow (*row))
            startPCIeUpdate (row);
        else
            startRemoteUpdate (row);
        return;
    }

    // One download at a time: the catalog's at start counts too, or its handling would take the
    // archive for the catalog.
    if (! image.exists() && downloadTask == nullptr)
        requestFirmwareDownload (row);
}
