#pragma once

// The list of known firmware images and how an image is looked up in it.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareEntry.h"

// Where the catalog code writes its log lines (the application's file logger; tests record them).
using CatalogLog = std::function<void (const juce::String&)>;

// The first entry with exactly this key, or nullptr. All four numbers must be equal: an image for
// another PCB revision is another image, however compatible it may be with a device.
FirmwareEntry* findFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo,
                                  uint8_t pcbRev);

bool hasFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo,
                       uint8_t pcbRev);

// The entries of a list by their key, for code that looks up many images at once: the same answer
// as findFirmwareEntry without a walk of the list for each. Entries added to the list afterwards
// are found only once they are added here too.
class FirmwareIndex
{
public:
    explicit FirmwareIndex (const juce::OwnedArray<FirmwareEntry>& firmwareList);

    FirmwareEntry* find (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev) const;

    // Does nothing when an entry with the same key is already there: the first one stays the found one.
    void add (FirmwareEntry* entry);

private:
    static uint32_t keyOf (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev);

    std::unordered_map<uint32_t, FirmwareEntry*> entries;
};
