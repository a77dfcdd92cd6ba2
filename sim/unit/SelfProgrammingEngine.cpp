/*
 * Simulates a unit that programs itself. startDownload opens a session, and command can add PROMs
 * only before the first block arrives. block then collects and acknowledges blocks until it holds
 * the size read from the registers at the first block. After that, tick steps the state and
 * progress registers through kSteps on the millisecond clock, and finish stores the image under
 * each chosen PROM in the shared images. Fault settings in the shared state can withhold an
 * acknowledgement, add error bits, drop the connection, stall a step or end programming with an
 * error.
 */
#include "sim/unit/SelfProgrammingEngine.h"

#include "platform/clock/MillisecondClock.h"
#include "sim/unit/SimWire.h"

namespace sim
{
namespace
{
constexpr uint8_t kTransferError = 0x04;

constexpr uint8_t kStateDownloading = 1;
constexpr uint8_t kStateDone = 6;
constexpr int kErrorStep = 3;

// Registers 56 and 58 once the image is in, one step per stepMs; the last step is done.
struct Step
{
    uint8_t state, progress;
};
constexpr Step kSteps[] = { { 2, 0 }, { 3, 0 }, { 4, 0 }, { 4, 50 }, { 5, 100 }, { kStateDone, 100 } };
constexpr int kStepCount = (int) (sizeof (kSteps) / sizeof (kSteps[0]));
} // namespace

void SelfProgrammingEngine::startDownload (SimUnit& unit)
{
    if (programming)
    {
        unit.refuse ("new image size while the unit programs itself");
        return;
    }
    proms.clear();
    received.clear();
    downloading = true;
    unit.poke (kRegState, 0);
    unit.poke (kRegError, 0);
    unit.poke (kRegProgress, 0);
}

void SelfProgrammingEngine::command (SimUnit& unit, ProgramTarget, uint8_t command)
{
    switch (command)
    {
        case 6:
        case 7:
            // A PROM is chosen only while a download is open and no block has come yet. Command 6
            // adds PROM 1 and command 7 adds PROM 2.
            if (! downloading || ! received.empty())
                unit.refuse ("PROM choice outside the start of a download");
            else
                proms.insert (command - 5);
            return;
        // Command 11 abandons both a download and any programming under way, leaving received and
        // proms as they are until the next startDownload.
        case 11: downloading = programming = false; return;
        default: unit.refuse ("command " + std::to_string (command) + " on a self-programming unit"); return;
    }
}

void SelfProgrammingEngine::block (SimUnit& unit, ProgramTarget blockTarget, const std::vector<uint8_t>& data)
{
    if (! downloading)
    {
        unit.refuse ("block without an image size");
        return;
    }
    if (received.empty())
    {
        target = blockTarget;
        // The size is read only at the first block, least significant byte first from four
        // registers, so later writes to them do not change this image.
        expected = 0;
        for (int i = 0; i < 4; ++i)
            expected |= (uint32_t) unit.registerValue (kRegImageSize + i) << (8 * i);
        unit.poke (kRegState, kStateDownloading);
    }
    // The size is rounded up to whole blocks: with expected 300 and kBlock at 128, wanted is 384,
    // or three blocks. An expected size of 0 makes wanted 0, so every block is refused.
    const size_t wanted = ((size_t) expected + kBlock - 1) / kBlock * kBlock;
    if (blockTarget != target || received.size() >= wanted)
    {
        unit.refuse ("block beyond the image");
        return;
    }

    const int index = (int) (received.size() / kBlock);
    received.insert (received.end(), data.begin(), data.end());

    const ProgrammingFaults& f = shared.faults;
    // A withheld acknowledgement still keeps the data but sets no status; if it falls on the last
    // block, programming never starts.
    if (index == f.noAckOnBlock)
        return;
    uint8_t status = unit.registerValue (kRegBlockCheck) == blockCheck (data.data(), data.size()) ? 0 : kTransferError;
    if (index == f.errorOnBlock)
        status |= f.blockErrorBits;
    setStatusBits (unit, status);
    unit.report (kRegStatus);
    if (index == f.dropAfterBlock)
        unit.disconnect();

    // Only a clean acknowledgement of the block that fills the image starts programming. A bad
    // last block leaves received full, so any further block is refused as beyond the image.
    if (status == 0 && received.size() == wanted)
    {
        downloading = false;
        programming = true;
        step = 0;
        nextStep = tyvoMillis();
    }
}

void SelfProgrammingEngine::tick (SimUnit& unit)
{
    // The signed difference keeps the time test right across a wrap of the 32-bit clock. A stalled
    // step returns here on every tick.
    if (! programming || (int32_t) (tyvoMillis() - nextStep) < 0 || step == shared.faults.stallAtStep)
        return;
    nextStep = tyvoMillis() + shared.faults.stepMs;
    // With a programming error set, the fourth step writes the error and state 6 instead of that
    // step's values, and finish never runs, so nothing is stored.
    if (step == kErrorStep && shared.faults.programmingError != 0)
    {
        unit.poke (kRegError, shared.faults.programmingError);
        unit.poke (kRegState, kStateDone);
        programming = false;
        return;
    }
    unit.poke (kRegState, kSteps[step].state);
    unit.poke (kRegProgress, kSteps[step].progress);
    if (++step == kStepCount)
        finish (unit);
}

void SelfProgrammingEngine::finish (SimUnit& unit)
{
    programming = false;
    // The refusal is recorded; with proms empty the loop below stores nothing.
    if (proms.empty())
        unit.refuse ("programming without a PROM chosen");
    for (int prom : proms)
        shared.images[{ target, prom }] = received;
    if (target == ProgramTarget::VmDig)
        unit.poke (kRegVmDigSelect, 0);
}
} // namespace sim
