#pragma once

// One known firmware image: from the data folder or from the catalog.

#include <array>
#include <cstdint>

#include <juce_core/juce_core.h>

struct FirmwareEntry
{
    // The key: never changes after creation.
    uint8_t deviceId = 0;
    uint8_t fwRevHi = 0;
    uint8_t fwRevLo = 0;
    uint8_t pcbRev = 0;

    juce::String filename;
    juce::String date; // "%b %d, %Y"
    juce::String url;
    bool downloaded = false;
    std::array<uint8_t, 32> expectedSha256{};
    std::array<uint8_t, 32> computedSha256{};
};
