#pragma once

// The erase engine of the simulated unit: the Orelle in Orelle mode and the VC-MADI, VC-DANTE and
// VC-HD modules. Commands 6 and 7 choose the bank to write, never the bank the target runs from
// (bit 7 of its own register 9; selecting or erasing that bank is refused), 12 then 3 erase it over
// a settable time (register 9 reads busy until the target reports the end), each 12, 4, block is written and acknowledged through register 9, each 5 returns
// the next written block at registers 128-255, and 8 or 9 runs the target from bank 0 or 1.

#include <cstdint>
#include <vector>

#include "sim/unit/UnitProgrammingEngine.h"

namespace sim
{
class EraseEngine
{
public:
    explicit EraseEngine (UnitProgrammingEngine::Shared& state) : shared (state) {}

    void command (SimUnit& unit, ProgramTarget target, uint8_t command);
    void block (SimUnit& unit, ProgramTarget target, const std::vector<uint8_t>& data);
    void tick (SimUnit& unit);

private:
    static constexpr int kNoChoice = -1;
    static constexpr int kRefusedChoice = -2; // the host chose the bank the target runs from

    struct Bank
    {
        int selected = kNoChoice;
        int erased = -1; // the bank erased in this session
        size_t written = 0;
        size_t readBack = 0;
    };

    Bank& bankOf (ProgramTarget target)
    {
        return target == ProgramTarget::Unit ? unitBanks : moduleBanks;
    }
    void readBack (SimUnit& unit, ProgramTarget target);

    UnitProgrammingEngine::Shared& shared;
    Bank unitBanks, moduleBanks;
    bool erasing = false;
    uint32_t eraseEnd = 0;
};
} // namespace sim
