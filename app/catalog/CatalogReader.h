#pragma once

// Reads the firmware catalog "TyvoFirmware.xml" into the firmware list.

#include <array>
#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareList.h"

// Gets the catalog's announced application version before the entries are read.
using ApplicationVersionCheck = std::function<void (const juce::String& announcedVersion)>;

// A catalog digest that is not 64 hexadecimal digits is stored as this value. No file hashes to it,
// unlike the all-zero digest that an unreadable file gives.
constexpr std::array<uint8_t, 32> unmatchableSha256 = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// Adds an entry for each new image of the catalog and updates the file name, date, URL and digest
// of each image already listed. A catalog that cannot be read leaves the list as it is and gives false.
bool parseCatalog (const juce::File& catalog, juce::OwnedArray<FirmwareEntry>& firmwareList,
                   const ApplicationVersionCheck& checkApplicationVersion, const CatalogLog& log);
