/*
 * Simulates the erase-and-write programming model of a unit or its module. Commands select a bank
 * other than the running one, erase it, read it back and activate it, while blocks append to the
 * erased bank's image in shared state. Each target keeps its own Bank record. An erase runs in the
 * background until tick sees its end time, with Busy shown in the status register meanwhile.
 * ProgrammingFaults pick the block or read-back indices at which an error, a missing report, a
 * dropped link or altered data is injected.
 */
#include "sim/unit/EraseEngine.h"

#include "platform/clock/MillisecondClock.h"

namespace sim
{
namespace
{
constexpr uint8_t kErased = 0xFF;
} // namespace

void EraseEngine::command (SimUnit& unit, ProgramTarget target, uint8_t command)
{
    Bank& b = bankOf (target);
    // The running bank comes from the status register's Bank flag: set means bank 1.
    const int runningBank = (unit.registerValue (kRegStatus) & flags::Bank) ? 1 : 0;
    switch (command)
    {
        case 6:
        case 7:
        {
            // Commands 6 and 7 select banks 0 and 1; choosing the running bank is refused and
            // records a refused choice.
            const int bank = command - 6;
            if (bank == runningBank)
            {
                unit.refuse ("select the bank the unit runs from");
                b.selected = kRefusedChoice;
            }
            else
                b.selected = bank;
            return;
        }
        case 3:
        {
            // A module that was told no bank (its host chooses none) has one bank to write; the unit
            // itself must be told.
            int bank = b.selected;
            if (bank == kNoChoice && target == ProgramTarget::Module)
                bank = 0;
            if (bank < 0)
            {
                unit.refuse ("erase without a bank selected");
                return;
            }
            if (b.selected == runningBank)
            {
                unit.refuse ("erase the bank the unit runs from");
                return;
            }
            // Erasing restarts the write and read-back counts and empties the bank's image.
            b.erased = bank;
            b.written = 0;
            b.readBack = 0;
            shared.images[{ target, bank }].clear();
            erasing = true;
            // tick ends the erase once the clock reaches this time.
            eraseEnd = tyvoMillis() + shared.faults.eraseMs;
            // A read of register 9 during the erase must not pass for its end.
            setStatusBits (unit, flags::Busy);
            return;
        }
        case 5: readBack (unit, target); return;
        case 8:
        case 9:
        {
            // Commands 8 and 9 activate banks 0 and 1, accepting only the erased bank once its
            // erase is over; the target's Bank record then starts over.
            const int bank = command - 8;
            if (b.erased != bank || erasing)
            {
                unit.refuse ("activate a bank that was not written");
                return;
            }
            // Register 9 shown is the target's own (UnitProgrammingEngine::route).
            unit.setRegister (kRegStatus, (uint8_t) ((unit.registerValue (kRegStatus) & ~flags::Bank) | (bank ? flags::Bank : 0)));
            b = Bank{};
            return;
        }
        // Command 11 abandons the erase and the selection; the image is left as it is.
        case 11:
            erasing = false;
            b = Bank{};
            return;
        default: unit.refuse ("command " + std::to_string (command) + " on an erase-model unit"); return;
    }
}

void EraseEngine::block (SimUnit& unit, ProgramTarget target, const std::vector<uint8_t>& data)
{
    Bank& b = bankOf (target);
    if (erasing || b.erased < 0)
    {
        unit.refuse ("block into a bank that is not erased");
        return;
    }
    auto& image = shared.images[{ target, b.erased }];
    image.insert (image.end(), data.begin(), data.end());
    // index counts blocks from 0, so with noAckOnBlock = 2 the third block gets no status report.
    const int index = (int) b.written++;
    // A new block restarts read-back at the first block.
    b.readBack = 0;

    const ProgrammingFaults& f = shared.faults;
    if (index == f.noAckOnBlock)
        return;
    setStatusBits (unit, index == f.errorOnBlock ? f.blockErrorBits : 0);
    unit.report (kRegStatus);
    // The disconnect follows the report, so that block's status still goes out first.
    if (index == f.dropAfterBlock)
        unit.disconnect();
}

void EraseEngine::readBack (SimUnit& unit, ProgramTarget target)
{
    Bank& b = bankOf (target);
    if (erasing || b.erased < 0)
    {
        unit.refuse ("read-back of a bank that is not written");
        return;
    }
    const auto& image = shared.images[{ target, b.erased }];
    const int index = (int) b.readBack++;
    // Bytes past the written image read as erased 0xFF: with an image of one and a half blocks,
    // read-back 1 returns half data and half 0xFF.
    std::vector<uint8_t> data (kBlock, kErased);
    for (size_t i = 0; i < kBlock && (size_t) index * kBlock + i < image.size(); ++i)
        data[i] = image[(size_t) index * kBlock + i];

    const ProgrammingFaults& f = shared.faults;
    if (index == f.wrongReadBack)
        data[f.wrongReadBackByte % kBlock] ^= 0x5A;
    if (index == f.partialReadBack)
        data.resize (kBlock / 2);
    uint32_t delay = 0;
    // The status report goes out first, and the block data follows after readBackDelayMs.
    if (index == f.reportDuringReadBack)
    {
        unit.sendValues (kRegStatus, { (uint8_t) (unit.registerValue (kRegStatus) | f.reportedFlags) });
        delay = f.readBackDelayMs;
    }
    unit.sendValues (kRegReadBack, data, delay);
}

void EraseEngine::tick (SimUnit& unit)
{
    // The signed difference keeps the comparison right across a wrap of the millisecond counter;
    // with eraseNeverEnds, Busy is never replaced.
    if (! erasing || shared.faults.eraseNeverEnds || (int32_t) (tyvoMillis() - eraseEnd) < 0)
        return;
    erasing = false;
    // The erase's end replaces Busy with eraseErrorBits and reports the status register.
    setStatusBits (unit, shared.faults.eraseErrorBits);
    unit.report (kRegStatus);
}
} // namespace sim
