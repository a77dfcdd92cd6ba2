/*
 * Turns a packed firmware date into the catalog's text, compares the device's version and date
 * with the chosen image, and maps the results to the button's text, enabled state and auto-update
 * start. decideUpdateButton reads only its inputs, so callers gather them first.
 */
#include "app/rows/UpdateButtonRules.h"

#include <ctime>

#include "app/catalog/FirmwareImageFiles.h"

juce::String deviceFirmwareDateText (uint32_t firmwareDate, bool& invalid)
{
    // The year is split across two fields: 0x3A45 gives 3 + 16*2 = 35, so tm_year is 135; the
    // month field is 10, so tm_mon is 9; the day is 5.
    const auto year = ((firmwareDate >> 12) & 0xF) + 16 * ((firmwareDate >> 5) & 0x7);
    invalid = year > 100;
    if (invalid)
        return "Unknown";

    std::tm day{};
    day.tm_year = static_cast<int> (100 + year);
    day.tm_mon = static_cast<int> ((firmwareDate >> 8) & 0xF) - 1;
    day.tm_mday = static_cast<int> (firmwareDate & 0x1F);
    day.tm_isdst = -1;
    const auto local = std::mktime (&day); // normalises month 0, day 0 and overflows
    return firmwareDateText (juce::Time (static_cast<juce::int64> (local) * 1000));
}

bool isUpToDate (uint8_t fwHi, uint8_t fwLo, const juce::String& deviceDateText, const FirmwareEntry& selected)
{
    return fwHi == selected.fwRevHi && fwLo == selected.fwRevLo && deviceDateText == selected.date;
}

UpdateButtonState decideUpdateButton (const UpdateButtonInputs& in)
{
    UpdateButtonState state;
    const char* const offer = in.imagePresent ? "Update" : "Get Firmware";
    // Its download's end decides anew; an update started meanwhile would share the row's bar.
    if (in.downloadRunning)
    {
        state.text = offer;
        return state;
    }
    if (in.autoUpdate || ! in.upToDate || in.serialGiven)
    {
        state.enabled = true;
        // An unattended run leaves a device that is already current alone.
        if (in.imagePresent && in.autoUpdate && ! in.upToDate)
        {
            state.text = "Downloading...";
            state.startAutoUpdate = true;
        }
        else
        {
            state.text = offer;
        }
    }
    else if (in.shiftCtrlAltHeld)
    {
        state.enabled = true;
        state.text = in.imagePresent ? "Current" : "Get Firmware";
    }
    else
    {
        state.text = "Current";
    }
    return state;
}
