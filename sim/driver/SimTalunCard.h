#pragma once

// A simulated Talun card: the 256-byte bank behind control 13 and the command register behind
// control 158. It assembles blocks word by word, checks each against byte 52 with its own CRC,
// stores serial numbers and reports state, error and progress in bytes 56, 57 and 58. It holds the
// program to the card's sequence: begin (0x0C), then a block (0x04), its checksum in byte 52 and 64
// data words, or a serial store (0x0A); anything else out of that order is malformed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/driver/SimDriverConfig.h"

namespace sim
{
class SimTalunCard
{
public:
    void load (const SimAdapterConfig& config);

    // What a write did: a note worth telling in the request log, and whether the card refused it
    // as outside its formats or its sequence.
    struct Outcome
    {
        std::string note;
        bool malformed = false;
    };

    uint8_t readByte (int index, uint32_t nowMs);
    Outcome writeByte (int index, uint8_t value, uint32_t nowMs, const SimTalunBehaviour& behaviour);
    Outcome command (uint32_t value, uint32_t nowMs, const SimTalunBehaviour& behaviour);
    // A test sets up the bank directly, bypassing the write rules.
    void setByte (int index, uint8_t value)
    {
        bank[(size_t) index & 0xFF] = value;
    }

    // The image once every block announced by bytes 48-51 has arrived.
    bool takeFinishedImage (std::vector<uint8_t>& image, uint8_t& proms);

    uint32_t storedSerial() const
    {
        return serialStore;
    }

    static uint8_t blockCrc (const uint8_t* block);

private:
    enum class Activity
    {
        Idle,
        Serial,
        Program,
        Aborted
    };

    uint32_t imageSize() const;
    void status (uint32_t nowMs, uint8_t& state, uint8_t& error, uint8_t& progress) const;

    std::array<uint8_t, 256> bank{};
    std::array<uint8_t, 4> serialShown{}; // bytes 12-15 as they read until the read-back delay passes
    bool begun = false;
    bool inBlock = false;
    bool blockCrcWritten = false;
    uint32_t serialWrittenMs = 0; // when bytes 12-15 last changed: they read back after a delay
    std::vector<uint8_t> block;
    std::vector<uint8_t> image;
    uint8_t promMask = 0; // bit 0 PROM1, bit 1 PROM2: what this run selected
    int badBlocks = 0;
    bool imageReady = false;
    uint32_t serialStore = 0;

    Activity activity = Activity::Idle;
    uint32_t activityStart = 0;
    SimTalunBehaviour behaviour;
};
} // namespace sim
