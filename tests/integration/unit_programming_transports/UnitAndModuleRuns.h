#pragma once

// A unit and its plug-in module programmed one after the other, in either order, through one unit
// object as one program run does: attached (the scan reads registers 1-31) once, and nothing read
// again between the two runs. Each target has a running bank of its own; the cases start them
// equal or apart, so that a bank chosen from the other target's or the scan's register 9 selects a
// target's running bank, which the simulated unit refuses.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "integration/unit_programming/ProgrammingRig.h"

struct UnitAndModuleCase
{
    const char* name;
    bool unitOnBank1;
    bool moduleOnBank1;
    bool moduleFirst;
};

inline std::vector<UnitAndModuleCase> unitAndModuleCases()
{
    return {
        { "unit, then module, both on bank 0", false, false, false },
        { "module, then unit, both on bank 0", false, false, true },
        { "unit on bank 1, module on bank 0: module first", true, false, true },
        { "unit on bank 0, module on bank 1: unit first", false, true, false },
    };
}

// One target as a case sees it: its row's DeviceID, the image it gets, and where the simulator keeps
// its banks (the image in a bank, the bank it runs from, its refusals).
struct ProgrammedTarget
{
    const char* name;
    uint8_t deviceId;
    Bytes file;
    bool onBank1;
    std::function<Bytes (int bank)> image;
    std::function<bool (int bank)> hasImage;
    std::function<int()> runningBank;
};

// Runs both targets through unit in the case's order, each from the state the update start leaves;
// each must end complete with its image in the bank it did not run from, run from that bank, and
// never have had its running bank erased.
inline void programBoth (CMidiDevice& unit, uint8_t kind, const UnitAndModuleCase& c, const ProgrammedTarget& host,
                         const ProgrammedTarget& module, const std::string& transportName)
{
    const ProgrammedTarget* order[] = { c.moduleFirst ? &module : &host, c.moduleFirst ? &host : &module };
    for (const ProgrammedTarget* t : order)
    {
        SCOPED_TRACE (t->name);
        DeviceRecord row;
        row.kind = kind;
        row.unit = &unit;
        row.deviceId = t->deviceId;
        loadImage (row, t->file);
        EXPECT_EQ (runAndTime (row, std::string (t->name) + " over " + transportName), PROGRAMSTATUS_COMPLETE);
    }
    for (const ProgrammedTarget* t : order)
    {
        SCOPED_TRACE (t->name);
        const int written = t->onBank1 ? 0 : 1;
        EXPECT_EQ (t->image (written), programmedAs (t->file));
        EXPECT_FALSE (t->hasImage (1 - written)) << "the bank it ran from was erased";
        // The run ends once the switch is sent; a unit on the network takes it in on its own thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (t->runningBank() != written && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_EQ (t->runningBank(), written) << "runs from the bank just written";
    }
}
