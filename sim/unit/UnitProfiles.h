#pragma once

// The register contents of the simulated units: each family, Quenda mode, and the plug-in modules.

#include <cstdint>
#include <string>

namespace sim
{
namespace family
{
constexpr uint8_t Orelle16 = 0x26;
constexpr uint8_t Orelle8 = 0x27;
constexpr uint8_t Vanto = 0x31;
constexpr uint8_t Quenda = 0x60;
} // namespace family

namespace module
{
constexpr uint8_t None = 0;
constexpr uint8_t Madi = 19;
constexpr uint8_t Dante = 21;
constexpr uint8_t MadiAlt = 23; // reported by some VC-MADI modules
constexpr uint8_t Hd = 24;
constexpr uint8_t Usb = 50;
} // namespace module

struct UnitProfile
{
    uint8_t familyCode = family::Orelle16; // register 1
    bool quendaMode = false;               // register 6 = 0x60 on an Orelle
    uint8_t firmwareMajor = 17;            // 6 bits
    uint8_t firmwareMinor = 0;             // 6 bits
    uint8_t pcb = 2;
    uint16_t reportedDate = 0; // registers 7-8, PackedDate
    uint8_t promSelect = 0;    // register 4 (Vanto) or 5 (Quenda mode)
    // PackedSerialNumber fields; serialB 0 means no serial number.
    uint8_t serialA = 0x15;
    uint8_t serialB = 0x09;
    uint16_t serialUnit = 0x123;
    uint8_t bankFlags = 0; // register 9: bit 7 is the Orelle's running bank

    uint8_t moduleCode = module::None;
    uint8_t moduleFirmwareMajor = 0;
    uint8_t moduleFirmwareMinor = 0;
    uint8_t modulePcb = 0;
    uint8_t moduleSerialA = 0;
    uint8_t moduleSerialB = 0;
    uint16_t moduleSerialUnit = 0;
    uint8_t moduleBankFlags = 0; // the module's register 9: bit 7 is the bank it runs from

    bool vmDigInSlot4 = false; // Quenda: register 25 = 2
    uint8_t vmDigFirmware = 0; // register 791
};

UnitProfile orelle16 (uint8_t firmwareMajor = 17, uint8_t moduleCode = module::None);
UnitProfile orelle8 (uint8_t firmwareMajor = 17, uint8_t moduleCode = module::None);
// An Orelle that runs as a Quenda (register 6 = 0x60).
UnitProfile orelleInQuendaMode (uint8_t familyCode = family::Orelle8, uint8_t moduleCode = 0x14);
UnitProfile vanto (uint8_t pcb, uint8_t firmwareMajor, uint8_t firmwareMinor = 0, uint8_t moduleCode = module::None);
UnitProfile quenda (uint8_t moduleCode = 0x14, bool vmDigInSlot4 = false);
// Adds a plug-in module with firmware, PCB revision and serial number.
UnitProfile withModule (UnitProfile unit, uint8_t moduleCode, uint8_t firmwareMajor, uint8_t firmwareMinor, uint8_t pcb);

// Profiles by name, for scenario files: "orelle16", "orelle16-ext", "orelle8", "orelle8-quenda",
// "orelle16-quenda", "orelle8-fw27", "vanto-pcb3-fw5", "vanto-pcb4-fw5", "vanto-pcb3-fw6", "vanto-pcb3-fw7",
// "quenda", "quenda-vmdig", "quenda-usb". False for an unknown name.
bool profileNamed (const std::string& name, UnitProfile& out);

// Writes a profile into a register file of 8192 bytes; registers the profile does not name get a
// fixed pattern so that a mirror can be compared with the unit.
void fillRegisters (const UnitProfile& profile, uint8_t* registers);
} // namespace sim
