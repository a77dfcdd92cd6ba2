#pragma once

#include <array>

#include "app/catalog/FirmwareEntry.h"

// DeviceID, major, minor and PCB revision of an entry, for comparing keys in one line.
using EntryKey = std::array<int, 4>;

inline EntryKey keyOf (const FirmwareEntry& entry)
{
    return { entry.deviceId, entry.fwRevHi, entry.fwRevLo, entry.pcbRev };
}
