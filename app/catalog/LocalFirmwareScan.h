#pragma once

// Lists the images already present in the data folder.

#include <functional>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareList.h"

// Adds an entry, marked downloaded, for each image whose key is not listed yet, then runs
// matchEveryRow so that the device rows see the new images.
void scanLocalFirmwareFiles (const juce::File& dataFolder, juce::OwnedArray<FirmwareEntry>& firmwareList,
                             const std::function<void()>& matchEveryRow, const CatalogLog& log);
