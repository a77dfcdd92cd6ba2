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
constexpr std::array<uint8_t, 32> unmatchableSha256 = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// The most elements a catalog may hold below its root. The maker's catalog lists a few hundred
// images; a document far past that is no catalog, and reading it would hold the window and fill
// the log with a line per image.
inline constexpr int maxCatalogElements = 10000;

// Adds an entry for each new image of the catalog and updates the file name, date, URL and digest
// of each image already listed. A document that cannot be read, is larger than the download
// settings' catalogMaxBytes, holds more than maxCatalogElements elements, or names neither an image
// nor an application version (a well-formed sign-in page, say) is no catalog: it leaves the list as
// it is, is handed to no check, and gives false.
bool parseCatalog (const juce::File& catalog, juce::OwnedArray<FirmwareEntry>& firmwareList,
                   const ApplicationVersionCheck& checkApplicationVersion, const CatalogLog& log);
