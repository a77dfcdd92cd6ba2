// MainComponent::buildRemoteDeviceRows and the rows of one remote unit.

#include "app/rows/RemoteUnitRows.h"

#include <cstdio>

#include "app/MainComponent.h"
#include "app/catalog/ModuleFirmwareDates.h"
#include "app/rows/DeviceRowText.h"
#include "device/PackedSerialNumber.h"
#include "device/ProcessGlobals.h"
#include "device/transport/CMidiInterface.h"
#include "device/unit/CMidiDevice.h"
#include "device/unit/ModuleCodes.h"

namespace
{
constexpr uint8_t kModulePromChoice = 1;
constexpr uint8_t kVmDigInSlot4 = 2; // register 25
constexpr int kVmDigFirmwareRegister = 791;

// Only driver-MIDI, USB-MIDI and network transports become the row kind. Anything else, including
// no transport (type 0), gives ROW_OTHER_UNIT.
uint8_t rowKind (const CMidiDevice& unit)
{
    CMidiInterface* transport = unit.GetTransport();
    const uint8_t type = transport != nullptr ? transport->GetType() : 0;
    return (type == TRANSPORT_DRIVER_MIDI || type == TRANSPORT_USB_MIDI || type == TRANSPORT_NETWORK) ? type : (uint8_t) ROW_OTHER_UNIT;
}

// Copies kind, unit, adapter and the unit's description from the unit row. The module ID serves as
// both deviceId and modelCode, and promSelect is fixed at 1. Serial and firmware are left for the
// caller to fill in.
std::unique_ptr<DeviceRow> moduleRow (const DeviceRow& unitRow, const CMidiDevice& unit, uint8_t deviceId, const juce::String& name)
{
    auto row = std::make_unique<DeviceRow>();
    row->kind = unitRow.kind;
    row->unit = unitRow.unit;
    row->adapter = unitRow.adapter;
    row->deviceId = deviceId;
    row->modelCode = deviceId;
    row->promSelect = 1;
    row->promChoice = kModulePromChoice;
    row->pcb = unit.GetModulePcbRevision();
    row->description = name + " in " + unitRow.description;
    return row;
}
} // namespace

std::vector<uint16_t> remoteScanDeviceIds (bool allowVantoTbRemoteScan)
{
    // The order is fixed; the Vanto TB host card goes in after 0x0031 only when the card scan
    // allows it.
    std::vector<uint16_t> ids = { 0x0027, 0x2714, 0x0026, 0x2614, 0x0031 };
    if (allowVantoTbRemoteScan)
        ids.push_back (kVantoTbHostCardId);
    ids.insert (ids.end(), { 0x3116, 0x0060, 0x6014, 0x6016 });
    return ids;
}

std::vector<std::unique_ptr<DeviceRow>> makeRemoteUnitRows (const CMidiDevice& unit, uint16_t position, uint8_t unitPromChoice)
{
    const uint8_t* r = unit.m_aRegisters;
    // In Quenda mode the device ID does not come from register 1.
    const uint8_t a = unit.IsQuendaMode() ? QUENDA_DEVICE_ID : r[1];
    const uint8_t m = r[16];
    // The alternate VC-MADI code is folded in, so both codes give the same model and the same
    // module row.
    const uint8_t t = m == modules::kVcMadiAlt ? modules::kVcMadi : m;
    // With a module, a=38 and t=0x14 give 38*256+20 = 0x2614, "Orelle 16-TB"; without one, u is
    // the bare device ID.
    const uint16_t u = t != 0 ? (uint16_t) (a * 256 + t) : a;
    const uint16_t firmware = unit.GetFirmwareVersion();

    std::vector<std::unique_ptr<DeviceRow>> rows;
    auto unitRow = std::make_unique<DeviceRow>();
    DeviceRow& row = *unitRow;
    row.kind = rowKind (unit);
    row.unit = const_cast<CMidiDevice*> (&unit);
    row.adapter = position;
    row.deviceId = a;
    row.modelCode = (uint8_t) (u >> 8);
    row.model = u;
    row.serial = unit.GetSerialNumber();
    row.fwHi = (uint8_t) (firmware >> 8);
    // In Orelle mode the minor is forced to 0 instead of taking the low byte.
    row.fwLo = unit.IsOrelleMode() ? 0 : (uint8_t) (firmware & 0xFF);
    row.pcb = unit.GetPcbRevision();
    row.firmwareDate = unit.GetFirmwareDate();
    row.promSelect = unit.GetPromSelect();
    row.promChoice = unitPromChoice;
    row.description = getProductName (u);
    rows.push_back (std::move (unitRow));

    const uint16_t moduleFirmware = unit.GetModuleFirmwareVersion();
    std::unique_ptr<DeviceRow> module;
    // A VC-DANTE module gets a row only when the unit was reached over the network.
    if (t == modules::kVcDante && row.kind == TRANSPORT_NETWORK)
    {
        module = moduleRow (row, unit, modules::kVcDante, "VC-DANTE");
        module->model = modules::kVcDante;
        module->serial = unit.GetModuleSerialNumber();
        module->fwHi = (uint8_t) (moduleFirmware >> 8);
        // Orelle modules and modules without a minor of their own report it as 0xFF or not at all.
        module->fwLo = (unit.IsOrelleMode() || (moduleFirmware & 0xFF) == 0xFF) ? 2 : (uint8_t) (moduleFirmware & 0xFF);
    }
    else if (t == modules::kVcMadi)
    {
        module = moduleRow (row, unit, modules::kVcMadi, "VC-MADI");
        // The VC-MADI row takes the unit's serial, and its minor keeps DeviceRow's default.
        module->serial = row.serial;
        module->fwHi = (uint8_t) (moduleFirmware >> 8);
    }
    else if (t == modules::kVcHd)
    {
        module = moduleRow (row, unit, modules::kVcHd, "VC-HD");
        module->fwHi = (uint8_t) (moduleFirmware >> 8);
        // The VC-HD minor is copied from the unit row, including the 0 forced in Orelle mode.
        module->fwLo = row.fwLo;
    }
    if (module != nullptr)
        rows.push_back (std::move (module));

    if (a == QUENDA_DEVICE_ID && r[25] == kVmDigInSlot4)
    {
        auto vmDig = moduleRow (row, unit, modules::kVmDig, "VM-DIG");
        vmDig->description = "VM-DIG in Module 4 of Quenda";
        // The VM-DIG major is read directly from the register mirror, and its PCB revision is set
        // to 0.
        vmDig->fwHi = r[kVmDigFirmwareRegister];
        vmDig->pcb = 0;
        rows.push_back (std::move (vmDig));
    }

    // Starting at 1 leaves the unit row with the date it reported. Each module row gets a date
    // looked up from its ID and version.
    for (size_t i = 1; i < rows.size(); ++i)
        rows[i]->firmwareDate = lookupModuleFirmwareDate (rows[i]->deviceId, rows[i]->fwHi, rows[i]->fwLo);
    return rows;
}

void MainComponent::buildRemoteDeviceRows()
{
    const int n = remoteUnits.size();
    for (int i = 0; i < n; ++i)
    {
        const CMidiDevice& unit = *remoteUnits[i];
        // A unit that never answered has an empty mirror: its rows would describe nothing.
        if (unit.GetTransport() == nullptr)
        {
            logIfOpen ("buildRemoteDeviceRows: unit [" + juce::String (i) + "] did not answer, no row");
            continue;
        }
        // The switches' PROM choice reaches the unit row only; moduleRow sets its own.
        auto unitRows = makeRemoteUnitRows (unit, (uint16_t) i, promChoiceFromSwitches());
        // Units without a serial number are not duplicates of one another.
        const uint32_t serial = unitRows.front()->serial;
        if (isSerialNumber (serial) && hasDeviceWithSerial (serial))
            continue;
        // release hands ownership of each row to addDevice, in the order unit first, then modules.
        for (auto& row : unitRows)
            addDevice (row.release());
    }
}
