#pragma once

// The list of known firmware images and how an image is looked up in it.

#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareEntry.h"

// Where the catalog code writes its log lines (the application's file logger; tests record them).
using CatalogLog = std::function<void (const juce::String&)>;

// The first entry with exactly this key, or nullptr. All four numbers must be equal: an image for
// another PCB revision is another image, however compatible it may be with a device.
FirmwareEntry* findFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId,
                                  uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev);

bool hasFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId,
                       uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev);
