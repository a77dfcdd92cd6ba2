#pragma once

// The image files of a folder, as both the catalog writer and the local scan read them.

#include <array>
#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

struct FirmwareImageFile
{
    juce::File file;
    juce::String stem; // the file name without its extension
    uint8_t deviceId = 0;
    uint8_t fwRevHi = 0;
    uint8_t fwRevLo = 0;
    uint8_t pcbRev = 0;
};

// Calls visit for each plain "*.bin" file of folder (not sub-folders), in the order the platform
// lists them, whose name is an image name. A missing folder has none.
void forEachFirmwareImage (const juce::File& folder, const std::function<void (const FirmwareImageFile&)>& visit);

// All zero when the file cannot be read.
std::array<uint8_t, 32> sha256OfFile (const juce::File& file);

// "%b %d, %Y" in local time with English month names, whatever the locale: "Feb 07, 2018".
juce::String firmwareDateText (juce::Time time);

// The file's last modification as firmwareDateText; time 0 when it cannot be read.
juce::String fileDateText (const juce::File& file);
