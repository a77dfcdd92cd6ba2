/*
 * Looks up firmware entries by their four-number key, either by walking the list or through
 * FirmwareIndex, a hash map from the packed key to the entry. The index only borrows the pointers
 * the OwnedArray owns, so it must not be used after those entries are deleted.
 */
#include "app/catalog/FirmwareList.h"

FirmwareEntry* findFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo,
                                  uint8_t pcbRev)
{
    // The walk follows list order, so the earliest entry with the key is returned.
    for (auto* entry : firmwareList)
        if (entry->deviceId == deviceId && entry->fwRevHi == fwRevHi && entry->fwRevLo == fwRevLo && entry->pcbRev == pcbRev)
            return entry;
    return nullptr;
}

bool hasFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo,
                       uint8_t pcbRev)
{
    return findFirmwareEntry (firmwareList, deviceId, fwRevHi, fwRevLo, pcbRev) != nullptr;
}

FirmwareIndex::FirmwareIndex (const juce::OwnedArray<FirmwareEntry>& firmwareList)
{
    entries.reserve (static_cast<size_t> (firmwareList.size()));
    for (auto* entry : firmwareList)
        add (entry);
}

FirmwareEntry* FirmwareIndex::find (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev) const
{
    const auto found = entries.find (keyOf (deviceId, fwRevHi, fwRevLo, pcbRev));
    return found != entries.end() ? found->second : nullptr;
}

void FirmwareIndex::add (FirmwareEntry* entry)
{
    // emplace leaves an existing key untouched, so an index built from a list returns the same
    // entry as findFirmwareEntry.
    entries.emplace (keyOf (entry->deviceId, entry->fwRevHi, entry->fwRevLo, entry->pcbRev), entry);
}

uint32_t FirmwareIndex::keyOf (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev)
{
    // Each number takes its own byte, so distinct keys never share a value: 40, 15, 7, 1 pack to
    // 0x280F0701.
    return (uint32_t (deviceId) << 24) | (uint32_t (fwRevHi) << 16) | (uint32_t (fwRevLo) << 8) | pcbRev;
}
