/*
 * Builds the register contents of each simulated unit: the factory functions fill a UnitProfile
 * from its defaults, later factories start from earlier ones and overwrite only a few fields,
 * profileNamed looks finished profiles up by the names scenario files use, and fillRegisters lays
 * one profile out as the 8192-byte register file the unit answers from.
 */
#include "sim/unit/UnitProfiles.h"

#include <cstring>
#include <map>

namespace sim
{
UnitProfile orelle16 (uint8_t firmwareMajor, uint8_t moduleCode)
{
    UnitProfile p;
    p.familyCode = family::Orelle16;
    p.firmwareMajor = firmwareMajor;
    p.moduleCode = moduleCode;
    return p;
}

UnitProfile orelle8 (uint8_t firmwareMajor, uint8_t moduleCode)
{
    // Starts from orelle16 so that the two Orelle profiles differ only in their family code.
    UnitProfile p = orelle16 (firmwareMajor, moduleCode);
    p.familyCode = family::Orelle8;
    return p;
}

UnitProfile orelleInQuendaMode (uint8_t familyCode, uint8_t moduleCode)
{
    // The family code given stays an Orelle code; Quenda mode shows only through register 6, which
    // fillRegisters sets to 0x60, the Quenda family code.
    UnitProfile p = orelle16 (20, moduleCode);
    p.familyCode = familyCode;
    p.quendaMode = true;
    p.firmwareMinor = 3;
    p.reportedDate = 0x992B; // 2025-09-11
    return p;
}

UnitProfile vanto (uint8_t pcb, uint8_t firmwareMajor, uint8_t firmwareMinor, uint8_t moduleCode)
{
    UnitProfile p;
    p.familyCode = family::Vanto;
    p.pcb = pcb;
    p.firmwareMajor = firmwareMajor;
    p.firmwareMinor = firmwareMinor;
    p.moduleCode = moduleCode;
    p.reportedDate = 0x892A; // 2024-09-10
    p.promSelect = 0x01;
    return p;
}

UnitProfile quenda (uint8_t moduleCode, bool vmDigInSlot4)
{
    UnitProfile p;
    p.familyCode = family::Quenda;
    p.firmwareMajor = 3;
    p.firmwareMinor = 12;
    p.pcb = 1;
    p.moduleCode = moduleCode;
    p.reportedDate = 0x992B;
    p.promSelect = 0x20;
    p.vmDigInSlot4 = vmDigInSlot4;
    p.vmDigFirmware = vmDigInSlot4 ? 7 : 0;
    return p;
}

// The unit is taken by value, so the caller's profile is unchanged; the module's serial number is
// fixed here, not passed in.
UnitProfile withModule (UnitProfile unit, uint8_t moduleCode, uint8_t firmwareMajor, uint8_t firmwareMinor, uint8_t pcb)
{
    unit.moduleCode = moduleCode;
    unit.moduleFirmwareMajor = firmwareMajor;
    unit.moduleFirmwareMinor = firmwareMinor;
    unit.modulePcb = pcb;
    unit.moduleSerialA = 0x21;
    unit.moduleSerialB = 0x05;
    unit.moduleSerialUnit = 0x456;
    return unit;
}

bool profileNamed (const std::string& name, UnitProfile& out)
{
    // Built once, on the first call, from the factory defaults; on an unknown name out is left
    // untouched.
    static const std::map<std::string, UnitProfile> named = {
        { "orelle16", orelle16 (16) },
        { "orelle16-ext", orelle16 (17) },
        { "orelle8", orelle8 (16) },
        { "orelle8-fw27", orelle8 (27) },
        { "orelle8-quenda", orelleInQuendaMode (family::Orelle8) },
        { "orelle16-quenda", orelleInQuendaMode (family::Orelle16) },
        { "vanto-pcb3-fw5", vanto (3, 5) },
        { "vanto-pcb4-fw5", vanto (4, 5) },
        { "vanto-pcb3-fw6", vanto (3, 6, 1) },
        { "vanto-pcb3-fw7", vanto (3, 7) },
        { "quenda", quenda() },
        { "quenda-vmdig", quenda (0x14, true) },
        { "quenda-usb", quenda (module::Usb) },
    };
    const auto it = named.find (name);
    if (it == named.end())
        return false;
    out = it->second;
    return true;
}

void fillRegisters (const UnitProfile& p, uint8_t* r)
{
    // Registers 0-63 start at zero; from 64 on each gets the low byte of i * 37 + 11, e.g.
    // register 64 gets 2379 & 0xFF = 75.
    std::memset (r, 0, 64);
    for (int i = 64; i < 8192; ++i)
        r[i] = (uint8_t) (i * 37 + 11);

    r[1] = p.familyCode;
    r[6] = p.quendaMode ? 0x60 : 0x00;
    r[7] = (uint8_t) (p.reportedDate & 0xFF);
    r[8] = (uint8_t) (p.reportedDate >> 8);
    r[9] = p.bankFlags;
    // Firmware is packed across two registers: register 10 holds the major in its low 6 bits and
    // minor bits 0-1 on top, register 11 holds minor bits 2-5 and the PCB above them; quenda() (3,
    // 12, PCB 1) gives 0x03 and 0x13.
    r[10] = (uint8_t) ((p.firmwareMajor & 0x3F) | (p.firmwareMinor & 3) << 6);
    r[11] = (uint8_t) (((p.firmwareMinor >> 2) & 0x0F) | p.pcb << 4);
    r[12] = p.serialB;
    r[13] = p.serialA;
    // The 12-bit serial unit is split low byte first: 0x123 gives 0x23 and 0x01.
    r[14] = (uint8_t) (p.serialUnit & 0xFF);
    r[15] = (uint8_t) ((p.serialUnit >> 8) & 0x0F);
    r[16] = p.moduleCode;
    r[17] = p.moduleFirmwareMajor;
    r[18] = p.modulePcb;
    r[20] = p.moduleFirmwareMinor;
    r[25] = p.vmDigInSlot4 ? 2 : 0;
    r[28] = p.moduleSerialB;
    r[29] = p.moduleSerialA;
    r[30] = (uint8_t) (p.moduleSerialUnit & 0xFF);
    r[31] = (uint8_t) ((p.moduleSerialUnit >> 8) & 0x0F);
    r[791] = p.vmDigFirmware;

    // Register 5 is also kRegModuleSelect, whose bit 4 sends traffic to a module; the 0x20 of
    // quenda() leaves it clear.
    if (p.familyCode == family::Vanto)
    {
        r[4] = p.promSelect;
        r[27] = 0xA5; // until the host resets it
    }
    else if (p.familyCode == family::Quenda || p.quendaMode)
        r[5] = p.promSelect;
}
} // namespace sim
