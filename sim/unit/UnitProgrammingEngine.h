#pragma once

// The simulated unit's programming: the erase engine (Orelle units in Orelle mode and the VC-MADI,
// VC-DANTE and VC-HD modules: bank selection, a timed erase, acknowledged blocks, read-back, bank
// activation) and the self-programming engine (Vanto, Quenda-mode units and the VM-DIG module: image
// size, PROM choice, acknowledged blocks, then registers 56-58 stepping through the unit's own
// programming). Which engine and which target a message reaches follows the unit's registers and
// the port it came in on. What was programmed is kept per target and bank or PROM, so a test can
// compare it with the file, and anything out of order is refused through the unit.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/unit/SimUnit.h"
#include "sim/unit/UnitRegisterMap.h"

namespace sim
{
enum class ProgramTarget
{
    Unit,
    Module, // the plug-in module in the unit's slot
    VmDig   // a Quenda's VM-DIG module in slot 4
};

// Block and read-back numbers count from 0 within one erase or one download; -1 is off.
struct ProgrammingFaults
{
    uint32_t eraseMs = 30;
    bool eraseNeverEnds = false;
    uint8_t eraseErrorBits = 0; // reported when the erase ends

    int errorOnBlock = -1;
    uint8_t blockErrorBits = 0x02;
    int noAckOnBlock = -1;
    int dropAfterBlock = -1; // the connection drops once this block is acknowledged

    int wrongReadBack = -1;       // one byte of this read-back differs from what was written:
    size_t wrongReadBackByte = 5; // this one (0-127)
    int partialReadBack = -1;     // this read-back carries only its first half
    // The unit reports register 9 (with these flags added) in the middle of this read-back: the
    // report first, the block readBackDelayMs later.
    int reportDuringReadBack = -1;
    uint8_t reportedFlags = 0;
    uint32_t readBackDelayMs = 20;

    uint32_t stepMs = 20;         // self-programming: time per step of registers 56-58
    uint8_t programmingError = 0; // register 57 when the unit's own programming fails
    // Self-programming stops before this step and never reports done; reads are still answered.
    int stallAtStep = -1;
};

class EraseEngine;
class SelfProgrammingEngine;

class UnitProgrammingEngine final : public UnitProgrammer
{
public:
    UnitProgrammingEngine();
    ~UnitProgrammingEngine() override;

    void command (SimUnit& unit, uint8_t command, Port port) override;
    void block (SimUnit& unit, const std::vector<uint8_t>& data, Port port) override;
    void registerWritten (SimUnit& unit, int reg, uint8_t value) override;
    void route (SimUnit& unit, Port port) override;
    void tick (SimUnit& unit) override;

    // Set through the unit's lock: unit.programming()->setFaults (...) while no message is handled.
    void setFaults (const ProgrammingFaults& f)
    {
        shared.faults = f;
    }

    // slot: the bank (0, 1) of an erase target, the PROM (1, 2) of a self-programming target.
    // Empty when nothing was programmed there.
    std::vector<uint8_t> image (ProgramTarget target, int slot) const;
    bool hasImage (ProgramTarget target, int slot) const;
    // Every target and slot that was programmed or erased, e.g. for a record of a whole run.
    std::map<std::pair<ProgramTarget, int>, std::vector<uint8_t>> images() const
    {
        return shared.images;
    }

    struct Shared
    {
        ProgrammingFaults faults;
        std::map<std::pair<ProgramTarget, int>, std::vector<uint8_t>> images;
    };

private:
    ProgramTarget targetOf (SimUnit& unit, Port port);
    bool selfProgramming (SimUnit& unit, ProgramTarget target);

    Shared shared;
    std::unique_ptr<EraseEngine> erase;
    std::unique_ptr<SelfProgrammingEngine> self;
    bool armed = false;      // command 12 came; 3 or 4 is next
    bool blockArmed = false; // 12 and 4 came; a block is next
};

// The size of a block the engines take.
constexpr size_t kBlock = 128;

// Replaces register 9's status bits, keeping the bank bit; the host is not told.
inline void setStatusBits (SimUnit& unit, uint8_t status)
{
    unit.poke (kRegStatus, (uint8_t) ((unit.registerValue (kRegStatus) & ~flags::Status) | status));
}
} // namespace sim
