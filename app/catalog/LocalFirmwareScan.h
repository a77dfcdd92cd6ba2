#pragma once

// Lists the images already present in the data folder, after removing what an interrupted
// unpacking left there.

#include <functional>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareList.h"
#include "app/rows/DeviceRow.h"

// Adds an entry, marked downloaded, for each image whose key is not listed yet, then matches every
// row, first row first, so that the rows see the new images.
void scanLocalFirmwareFiles (const juce::File& dataFolder, juce::OwnedArray<FirmwareEntry>& firmwareList,
                             const juce::OwnedArray<DeviceRow>& rows, const std::function<void (DeviceRow*)>& matchFirmwareToDevice,
                             const CatalogLog& log);
