#pragma once

// What a row's action button offers: the comparison of the device's firmware with the chosen image
// and the button's text and state that follow from it and from the command-line switches.

#include <cstdint>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareEntry.h"

// The device's firmware date as the catalog writes dates ("%b %d, %Y"), the packed fields taken
// through calendar arithmetic (month 0 is December of the year before, day 0 the last day of the
// month before). A year offset above 100 gives "Unknown" and sets invalid.
juce::String deviceFirmwareDateText (uint32_t firmwareDate, bool& invalid);

// Same version and exactly the same date text.
bool isUpToDate (uint8_t fwHi, uint8_t fwLo, const juce::String& deviceDateText, const FirmwareEntry& selected);

struct UpdateButtonInputs
{
    bool upToDate = false;
    bool imagePresent = false; // the chosen entry is marked downloaded
    bool autoUpdate = false;   // "AUTOUPDATE" still waits for its row
    bool serialGiven = false;  // "SN=" was given
    bool shiftCtrlAltHeld = false;
    bool downloadRunning = false; // the row's own firmware download has not ended
};

struct UpdateButtonState
{
    bool enabled = false;
    juce::String text;
    bool startAutoUpdate = false; // this row is the one "AUTOUPDATE" starts now
};

UpdateButtonState decideUpdateButton (const UpdateButtonInputs& in);
