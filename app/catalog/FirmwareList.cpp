#include "app/catalog/FirmwareList.h"

FirmwareEntry* findFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId,
                                  uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev)
{
    for (auto* entry : firmwareList)
        if (entry->deviceId == deviceId && entry->fwRevHi == fwRevHi && entry->fwRevLo == fwRevLo
            && entry->pcbRev == pcbRev)
            return entry;
    return nullptr;
}

bool hasFirmwareEntry (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId,
                       uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev)
{
    return findFirmwareEntry (firmwareList, deviceId, fwRevHi, fwRevLo, pcbRev) != nullptr;
}
