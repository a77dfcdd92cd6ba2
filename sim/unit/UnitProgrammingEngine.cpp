/*
 * Passes the unit's programming commands and blocks to one of two engines that share one Shared
 * record of faults and programmed images. Each message first passes a port check and the arming
 * sequence held here (command 12, then 3 to erase, or 4 and then one block). targetOf then picks
 * the target from the registers and port, and selfProgramming picks the engine; tick advances both
 * engines' timed work.
 */
#include "sim/unit/UnitProgrammingEngine.h"

#include "sim/unit/EraseEngine.h"
#include "sim/unit/SelfProgrammingEngine.h"
#include "sim/unit/UnitProfiles.h"

namespace sim
{
namespace
{
bool isOrelle (uint8_t familyCode)
{
    return familyCode == family::Orelle16 || familyCode == family::Orelle8;
}

// Register 6 counts only on an Orelle; a Vanto's register 6 is never read here.
bool quendaMode (SimUnit& unit)
{
    const uint8_t f = unit.registerValue (kRegFamily);
    return f == family::Quenda || (isOrelle (f) && unit.registerValue (kRegMode) == family::Quenda);
}
} // namespace

// shared is declared before erase and self, so it exists before the engines are given it.
UnitProgrammingEngine::UnitProgrammingEngine() :
    erase (std::make_unique<EraseEngine> (shared)), self (std::make_unique<SelfProgrammingEngine> (shared))
{
}

UnitProgrammingEngine::~UnitProgrammingEngine() = default;

// Checks run in order: the module port wins, then an erase-style module with bit 4 of register 5,
// then VM-DIG; a Quenda with register 53 = 5 and register 25 = 2 but also a VC-MADI module and
// that bit set goes to the module.
ProgramTarget UnitProgrammingEngine::targetOf (SimUnit& unit, Port port)
{
    if (port == Port::Module)
        return ProgramTarget::Module;
    const uint8_t m = unit.registerValue (kRegModule);
    const bool eraseModule = m == module::Madi || m == module::MadiAlt || m == module::Hd;
    if (eraseModule && (unit.registerValue (kRegModuleSelect) & kModuleSelectBit) != 0)
        return ProgramTarget::Module;
    if (quendaMode (unit) && unit.registerValue (kRegVmDigSelect) == kVmDigSelected && unit.registerValue (kRegSlot4) == kVmDigInSlot)
        return ProgramTarget::VmDig;
    return ProgramTarget::Unit;
}

bool UnitProgrammingEngine::selfProgramming (SimUnit& unit, ProgramTarget target)
{
    if (target == ProgramTarget::VmDig)
        return true;
    // A module target always reaches the erase engine.
    return target == ProgramTarget::Unit && (unit.registerValue (kRegFamily) == family::Vanto || quendaMode (unit));
}

void UnitProgrammingEngine::command (SimUnit& unit, uint8_t c, Port port)
{
    if (port == Port::Module && unit.registerValue (kRegModule) != module::Dante)
    {
        unit.refuse ("message on the module port without a VC-DANTE module");
        return;
    }
    const ProgramTarget target = targetOf (unit, port);
    // Every command clears both arming flags first, so 12, then another command, then 3 is
    // refused.
    const bool wasArmed = armed;
    armed = blockArmed = false;
    switch (c)
    {
        case 12:
            armed = true;
            setStatusBits (unit, flags::Busy);
            return;
        // Command 4 returns whether or not it is armed, and arms a block only after 12.
        case 4:
            if (! wasArmed)
                unit.refuse ("command 4 without command 12");
            blockArmed = wasArmed;
            return;
        case 3:
            if (! wasArmed)
            {
                unit.refuse ("erase without command 12");
                return;
            }
            break;
        default: break;
    }
    if (selfProgramming (unit, target))
        self->command (unit, target, c);
    else
        erase->command (unit, target, c);
}

void UnitProgrammingEngine::block (SimUnit& unit, const std::vector<uint8_t>& data, Port port)
{
    if (port == Port::Module && unit.registerValue (kRegModule) != module::Dante)
    {
        unit.refuse ("block on the module port without a VC-DANTE module");
        return;
    }
    if (! blockArmed)
    {
        unit.refuse ("block without commands 12 and 4");
        return;
    }
    // Cleared before routing, so each further block needs 12 and 4 again.
    blockArmed = false;
    const ProgramTarget target = targetOf (unit, port);
    if (selfProgramming (unit, target))
        self->block (unit, target, data);
    else
        erase->block (unit, target, data);
}

void UnitProgrammingEngine::registerWritten (SimUnit& unit, int reg, uint8_t)
{
    // Only a write to register 48, the lowest byte of the image size, starts a download; writes to
    // 49-51 do not, and the value is ignored.
    if (reg == kRegImageSize)
        self->startDownload (unit);
}

void UnitProgrammingEngine::route (SimUnit& unit, Port port)
{
    unit.showStatusOf (targetOf (unit, port) == ProgramTarget::Module);
}

void UnitProgrammingEngine::tick (SimUnit& unit)
{
    erase->tick (unit);
    self->tick (unit);
}

std::vector<uint8_t> UnitProgrammingEngine::image (ProgramTarget target, int slot) const
{
    const auto it = shared.images.find ({ target, slot });
    return it == shared.images.end() ? std::vector<uint8_t>{} : it->second;
}

bool UnitProgrammingEngine::hasImage (ProgramTarget target, int slot) const
{
    return shared.images.count ({ target, slot }) != 0;
}
} // namespace sim
