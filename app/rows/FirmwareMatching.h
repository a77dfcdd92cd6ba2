#pragma once

// Which firmware images fit a device, and which of them a row offers first.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareEntry.h"

// A row's combo box item ids: this base plus the entry's index among the row's candidates.
constexpr int kFirmwareComboIdBase = 0x10000;

// Whether an image built for PCB revision imagePcb runs on a device of this DeviceID and PCB revision.
bool isPcbCompatible (uint8_t deviceId, uint8_t devicePcb, uint8_t imagePcb);

// 100 x major + minor: 1.150 ranks above 2.0.
uint16_t versionRank (const FirmwareEntry& entry);

// "15.7", "2.10": the combo box text of an image.
juce::String firmwareChoiceText (const FirmwareEntry& entry);

struct FirmwareMatch
{
    std::vector<FirmwareEntry*> candidates; // in firmware-list order
    size_t bestIndex = 0;                   // the first candidate of the highest rank
    uint16_t bestRank = 0;                  // 0 when nothing worth offering fits
};

FirmwareMatch matchFirmware (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t devicePcb);
