// MainComponent::addDevice: a scanned device becomes a row of widgets at the next free place.

#include "app/MainComponent.h"
#include "app/rows/DeviceRowText.h"
#include "device/ProcessGlobals.h"
#include "lookandfeel/SharedFonts.h"

namespace
{
// The height of every widget in a row.
constexpr int kRowHeight = 24;
// The vertical distance from one row to the next, leaving 8 px between rows.
constexpr int kRowPitch = 32;
// The left edge at which each row's first widget is placed.
constexpr int kFirstRowX = 16;

// Builds a label that cannot be edited, sized to the given width and the row height, with the
// shared main font when it has been loaded.
std::unique_ptr<juce::Label> makeLabel (const juce::String& text, int width, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    if (g_pMainFont != nullptr)
        label->setFont (*g_pMainFont);
    label->setEditable (false);
    label->setJustificationType (justification);
    label->setSize (width, kRowHeight);
    return label;
}
} // namespace

void MainComponent::addDevice (DeviceRow* row)
{
    // Read before the add, so it is the row's position in rows; it is stored as "dev_index" on the
    // combo and the button.
    const int index = rows.size();
    rows.add (row);
    logIfOpen ("addDevice [" + row->description + "]");

    // Places a widget at the cursor, then moves the cursor right; each advance is the widget's
    // width plus 8 px (the description is 250 wide and advances 258).
    const auto place = [this] (juce::Component& c, int advance, bool visible)
    {
        c.setTopLeftPosition (nextRowX, nextRowY);
        if (visible)
            addAndMakeVisible (c);
        else
            addChildComponent (c);
        nextRowX += advance;
    };

    bool dateInvalid = false;
    // The text is built even for a bad date; dateInvalid only decides the log line.
    const juce::String dateText = firmwareDateText (row->firmwareDate, row->deviceId, row->fwHi, row->fwLo, dateInvalid);
    if (dateInvalid)
        logIfOpen ("Firmware Date is invalid!");

    row->descriptionLabel = makeLabel (row->description, 250, juce::Justification::centredLeft);
    place (*row->descriptionLabel, 258, true);
    row->serialLabel = makeLabel (serialNumberText (row->serial, row->modelCode), 96, juce::Justification::centred);
    place (*row->serialLabel, 104, true);
    row->firmwareLabel = makeLabel (firmwareVersionText (row->fwHi, row->fwLo), 88, juce::Justification::centred);
    place (*row->firmwareLabel, 96, true);
    row->dateLabel = makeLabel (dateText, 120, juce::Justification::centred);
    place (*row->dateLabel, 128, true);

    row->firmwareCombo = std::make_unique<juce::ComboBox>();
    auto& combo = *row->firmwareCombo;
    combo.setSize (88, kRowHeight);
    combo.setTextWhenNothingSelected ({});
    combo.setTextWhenNoChoicesAvailable ("(no choices)");
    combo.setJustificationType (juce::Justification::centred);
    combo.setEditableText (false);
    combo.addListener (this);
    combo.getProperties().set ("dev_index", index);
    // Both the combo and the button start disabled.
    combo.setEnabled (false);
    place (combo, 96, true);

    row->newDateLabel = makeLabel ({}, 120, juce::Justification::centred);
    place (*row->newDateLabel, 128, true);

    row->actionButton = std::make_unique<juce::TextButton>();
    auto& button = *row->actionButton;
    button.setSize (96, kRowHeight);
    button.addListener (this);
    button.getProperties().set ("dev_index", index);
    button.setEnabled (false);
    place (button, 104, true);

    row->progress = 0.0;
    // The bar keeps a reference to row->progress, so that value must outlive it; the download code
    // updates this field.
    row->progressBar = std::make_unique<juce::ProgressBar> (row->progress);
    row->progressBar->setSize (88, kRowHeight);
    row->progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff90ee90));
    // The last widget of the row, so it does not advance the cursor; it stays hidden until a
    // firmware download shows it.
    place (*row->progressBar, 0, false);

    row->done = false;
    // Returns the cursor to the left edge one pitch lower, ready for the next row.
    nextRowX = kFirstRowX;
    nextRowY += kRowPitch;

    // Before a catalog is read there is nothing to match; the catalog's arrival then matches every
    // row.
    if (! firmwareList.isEmpty())
        matchFirmwareToDevice (row);
}
