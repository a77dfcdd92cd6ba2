#pragma once

// What a remote unit's rows hold, read from its register mirror: the unit's own row, then one row
// per plug-in module that can be updated (VC-DANTE on the network only, VC-MADI, VC-HD, and a
// Quenda's VM-DIG in module slot 4).

#include <memory>
#include <vector>

#include "app/rows/DeviceRow.h"

class CMidiDevice;

// The Vanto's Thunderbolt host card; with firmware below 6.5 it takes its own ID off the scan list.
constexpr uint16_t kVantoTbHostCardId = 0x3114;

// The device IDs the driver transport may use, in the order the scan hands them over.
std::vector<uint16_t> remoteScanDeviceIds (bool allowVantoTbRemoteScan);

// The unit's row first. position is the unit's place in the unit list; unitPromChoice applies to
// the unit's row only (module rows always program PROM2).
std::vector<std::unique_ptr<DeviceRow>> makeRemoteUnitRows (const CMidiDevice& unit, uint16_t position, uint8_t unitPromChoice);
