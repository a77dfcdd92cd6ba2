/*
 * Models the Talun card's byte bank and command word as the program drives them. writeByte sets
 * the image size, the serial bytes and each block's checksum. command runs the sequences of begin,
 * block, data words, serial store, abort and finish. status derives state, error and progress from
 * the time since the current activity started. Each 128-byte block is checked against the checksum
 * written before its first data word. Once the blocks cover the image size, the image is kept for
 * takeFinishedImage and programming starts. Each Outcome carries a note and a flag that is set on
 * every refused step.
 */
#include "sim/driver/SimTalunCard.h"

#include "sim/unit/SimWire.h"

namespace sim
{
namespace
{
constexpr int kSerialB = 12, kSerialA = 13, kSerialLow = 14, kSerialHigh = 15;
constexpr int kSize = 48, kCrc = 52, kState = 56, kError = 57, kProgress = 58;
constexpr int kDoneStep = 12; // 0 erase, 1-10 programming, 11 verify, 12 done
} // namespace

uint8_t SimTalunCard::blockCrc (const uint8_t* data)
{
    return blockCheck (data, 128);
}

void SimTalunCard::load (const SimAdapterConfig& config)
{
    bank.fill (0);
    // Byte 5 holds 0x20 for PROM 2 and 0x10 for PROM 1; commands 0x06 and 0x07 set the same
    // values.
    bank[5] = config.prom2Selected ? 0x20 : 0x10;
    bank[7] = (uint8_t) (config.firmwareDate & 0xFF);
    bank[8] = (uint8_t) ((config.firmwareDate >> 8) & 0xFF);
    const uint32_t s = config.serial;
    // The serial is split the way the serial store command joins it again. Bits 0-7 go in byte 14,
    // bits 8-11 in byte 15 and bits 12-17 in byte 12. Bits 18-19 go in byte 13's bits 4-5 and bits
    // 20-23 in its low nibble.
    bank[kSerialB] = (uint8_t) ((s >> 12) & 0x3F);
    bank[kSerialA] = (uint8_t) (((s >> 14) & 0x30) | ((s >> 20) & 0x0F));
    bank[kSerialLow] = (uint8_t) (s & 0xFF);
    bank[kSerialHigh] = (uint8_t) ((s >> 8) & 0x0F);
    // serialShown starts equal to the bank, so reads within a read-back delay see the loaded
    // serial.
    for (size_t i = 0; i < serialShown.size(); ++i)
        serialShown[i] = bank[(size_t) kSerialB + i];
    serialStore = s;
}

uint32_t SimTalunCard::imageSize() const
{
    // Bytes 48-51 form the image size, low byte first.
    return (uint32_t) bank[kSize] | (uint32_t) bank[kSize + 1] << 8 | (uint32_t) bank[kSize + 2] << 16 | (uint32_t) bank[kSize + 3] << 24;
}

void SimTalunCard::status (uint32_t nowMs, uint8_t& state, uint8_t& error, uint8_t& progress) const
{
    state = bank[kState];
    error = bank[kError];
    progress = bank[kProgress];
    // An unsigned difference, so it stays right across a wrap of the clock; while idle, the stored
    // bank bytes are returned unchanged.
    const uint32_t elapsed = nowMs - activityStart;

    if (activity == Activity::Aborted)
    {
        state = error = progress = 0;
    }
    else if (activity == Activity::Serial)
    {
        const bool stored = ! behaviour.serialNeverDone && elapsed >= behaviour.serialStoreMs;
        state = stored ? 6 : 0;
        progress = stored ? 100 : 0;
        error = stored ? behaviour.serialError : 0;
    }
    else if (activity == Activity::Program)
    {
        // Steps are the erase, ten programming steps and the verify. With 200 ms each, 650 ms
        // passes three steps, giving state 4 and progress 10*(3-1) = 20.
        int step = 0;
        uint32_t left = elapsed;
        const uint32_t durations[] = { behaviour.eraseMs, behaviour.stepMs, behaviour.verifyMs };
        while (step < kDoneStep)
        {
            const uint32_t d = durations[step == 0 ? 0 : (step <= 10 ? 1 : 2)];
            if (left < d)
                break;
            left -= d;
            ++step;
        }
        error = 0;
        if (badBlocks > 0)
        {
            // A block that failed its checksum: the card refuses to program.
            state = 2, error = 0x10, progress = 0;
            return;
        }
        // A program error holds the step where it strikes, so progress stops there and the error
        // shows from then on.
        if (behaviour.programError != 0 && step >= behaviour.programErrorAtStep)
        {
            step = behaviour.programErrorAtStep;
            error = behaviour.programError;
        }
        if (step == 0)
            state = 2, progress = 0;
        else if (step <= 10)
            state = 4, progress = (uint8_t) (10 * (step - 1));
        else
            state = step == 11 ? 5 : 6, progress = 100;
    }
}

uint8_t SimTalunCard::readByte (int index, uint32_t nowMs)
{
    if (index >= kState && index <= kProgress)
    {
        uint8_t state, error, progress;
        status (nowMs, state, error, progress);
        return index == kState ? state : (index == kError ? error : progress);
    }
    // Within serialReadBackMs of a serial write, reads of bytes 12-15 show the values held before
    // that burst of writes began.
    if (index >= kSerialB && index <= kSerialHigh && nowMs - serialWrittenMs < behaviour.serialReadBackMs)
        return serialShown[(size_t) (index - kSerialB)];
    return bank[(size_t) index & 0xFF];
}

SimTalunCard::Outcome SimTalunCard::writeByte (int index, uint8_t value, uint32_t nowMs, const SimTalunBehaviour& b)
{
    // The behaviour is copied on each write and command, so status uses the settings of the latest
    // call.
    behaviour = b;
    if (index == kCrc)
    {
        // The checksum belongs between the block command and the block's first data word.
        if (! inBlock || ! block.empty() || blockCrcWritten)
            return { "checksum outside the start of a block", true };
        blockCrcWritten = true;
        bank[kCrc] = value;
        return {};
    }
    const bool serialByte = index >= kSerialB && index <= kSerialHigh;
    const bool sizeByte = index >= kSize && index < kSize + 4;
    // Only serial bytes 12-15 and size bytes 48-51 may be written, and never inside a block.
    if (! serialByte && ! sizeByte)
        return { "byte " + std::to_string (index) + " is not written by the program", true };
    if (inBlock)
        return { "bank write inside a block", true };

    if (serialByte)
    {
        // With broken read-back, a serial write is dropped but still reported as accepted.
        if (b.serialReadBackBroken)
            return {};
        // The shown copy is refreshed only when the last serial write is older than the delay, so
        // a quick burst of four writes keeps showing the bytes from before the burst.
        if (nowMs - serialWrittenMs >= b.serialReadBackMs)
            for (size_t i = 0; i < serialShown.size(); ++i)
                serialShown[i] = bank[(size_t) kSerialB + i];
        serialWrittenMs = nowMs;
    }
    if (index == kSize)
    {
        // The size comes first in every run: start afresh.
        image.clear();
        block.clear();
        inBlock = false;
        imageReady = false;
        promMask = 0;
        badBlocks = 0;
        activity = Activity::Idle;
    }
    bank[(size_t) index & 0xFF] = value;
    return {};
}

SimTalunCard::Outcome SimTalunCard::command (uint32_t value, uint32_t nowMs, const SimTalunBehaviour& b)
{
    // The command sits in bits 24-27 and its data in the low 16 bits; bits 28-31 and 16-23 must be
    // clear.
    const int cmd = (int) ((value >> 24) & 0xF);
    const uint16_t data = (uint16_t) (value & 0xFFFF);
    behaviour = b;

    if ((value & 0xF0FF0000u) != 0)
        return { "bits outside the command and its data", true };
    if (cmd != 0x04 && cmd != 0x06 && cmd != 0x07 && cmd != 0x0A && cmd != 0x0B && cmd != 0x0C && cmd != 0x0E && cmd != 0x0F)
        return { "unknown command " + std::to_string (cmd), true };
    // Only data words (0x0F) carry data.
    if (cmd != 0x0F && data != 0)
        return { "data with a command that takes none", true };

    // Abort and finish end whatever was going on; every other command has its place.
    if (begun && cmd != 0x04 && cmd != 0x0A && cmd != 0x0B && cmd != 0x0E)
        return { "begin not followed by a block or a serial store", true };
    std::string cutShort;
    // Inside a block, only data words continue it. Begin or abort ends the block short, and the
    // note says so while that command still runs.
    if (inBlock && cmd != 0x0F)
    {
        if (cmd != 0x0C && cmd != 0x0B)
            return { "command inside a block", true };
        // A data word the driver refused leaves the block short: the card drops it.
        inBlock = false;
        cutShort = "block cut short";
    }

    switch (cmd)
    {
        // Begin arms the next block or serial store.
        case 0x0C: begun = true; return { cutShort };
        case 0x04:
            if (! begun)
                return { "block without begin", true };
            begun = false;
            inBlock = true;
            blockCrcWritten = false;
            block.clear();
            return {};
        case 0x0F:
            if (! inBlock)
                return { "data word outside a block", true };
            if (! blockCrcWritten)
                return { "data word before the block's checksum", true };
            // Each data word gives two bytes, high byte first, so 64 words make a 128-byte block.
            block.push_back ((uint8_t) (data >> 8));
            block.push_back ((uint8_t) (data & 0xFF));
            if (block.size() < 128)
                return {};
            inBlock = false;
            // The block joins the image even when its checksum fails; badBlocks then makes status
            // report error 0x10.
            image.insert (image.end(), block.begin(), block.end());
            {
                Outcome outcome;
                if (blockCrc (block.data()) != bank[kCrc])
                {
                    ++badBlocks;
                    outcome = { "block crc mismatch", true };
                }
                const uint32_t size = imageSize();
                // The image is complete once whole blocks cover the size. A size of 300 needs
                // (300+127)/128*128 = 384 bytes, and the padding is then cut back to 300.
                if (size > 0 && image.size() >= (size + 127) / 128 * 128)
                {
                    image.resize (size);
                    imageReady = true;
                    activity = Activity::Program;
                    activityStart = nowMs;
                    outcome.note += outcome.note.empty() ? "image complete" : ", image complete";
                }
                return outcome;
            }
        case 0x06:
            promMask |= 1;
            bank[5] = 0x10;
            return {};
        case 0x07:
            promMask |= 2;
            bank[5] = 0x20;
            return {};
        case 0x0A:
            if (! begun)
                return { "serial store without begin", true };
            begun = false;
            // Rebuilds the serial from bytes 12-15 as load split it, with 0x61 in the top byte.
            serialStore = (uint32_t) 0x61 << 24 | (uint32_t) (bank[kSerialA] & 0xF) << 20 | (uint32_t) (bank[kSerialA] & 0x30) << 14 |
                          (uint32_t) (bank[kSerialB] & 0x3F) << 12 | (uint32_t) (bank[kSerialHigh] & 0xF) << 8 | bank[kSerialLow];
            activity = Activity::Serial;
            activityStart = nowMs;
            return { "serial stored" };
        case 0x0B:
            begun = false;
            activity = Activity::Aborted;
            return { cutShort.empty() ? "aborted" : cutShort + ", aborted" };
        // Finish ends a serial store's activity only; a program run keeps going, so its status
        // still advances.
        default: // 0x0E
            begun = false;
            if (activity == Activity::Serial)
                activity = Activity::Idle;
            return { "finish" };
    }
}

// Hands the image over once per completed run, with the PROMs chosen by 0x06 and 0x07 as mask
// values 1 and 2.
bool SimTalunCard::takeFinishedImage (std::vector<uint8_t>& out, uint8_t& proms)
{
    if (! imageReady)
        return false;
    imageReady = false;
    out = image;
    proms = promMask;
    return true;
}
} // namespace sim
