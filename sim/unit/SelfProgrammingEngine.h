#pragma once

// The self-programming engine of the simulated unit: Vanto, Quenda-mode units and the VM-DIG module.
// A write of register 48 starts a download of the size in registers 48-51, commands 6 and 7 add
// PROM1 and PROM2 to the PROMs to program, each 12, 4, block is checked against the checksum in
// register 52 and acknowledged, and once the whole image is in, registers 56-58 step through the
// unit's own programming until 56 reads 6 (done) or 57 reports an error.

#include <cstdint>
#include <set>
#include <vector>

#include "sim/unit/UnitProgrammingEngine.h"

namespace sim
{
class SelfProgrammingEngine
{
public:
    explicit SelfProgrammingEngine (UnitProgrammingEngine::Shared& state) : shared (state) {}

    void startDownload (SimUnit& unit);
    void command (SimUnit& unit, ProgramTarget target, uint8_t command);
    void block (SimUnit& unit, ProgramTarget target, const std::vector<uint8_t>& data);
    void tick (SimUnit& unit);

private:
    void finish (SimUnit& unit);

    UnitProgrammingEngine::Shared& shared;
    std::set<int> proms;
    std::vector<uint8_t> received;
    uint32_t expected = 0;
    bool downloading = false;
    ProgramTarget target = ProgramTarget::Unit;
    bool programming = false;
    int step = 0;
    uint32_t nextStep = 0;
};
} // namespace sim
