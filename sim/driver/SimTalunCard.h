#pragma once

// A simulated Talun card: the 256-byte bank behind control 13 and the command register behind
// control 158. It assembles blocks word by word, checks each against byte 52 with its own CRC,
// stores serial numbers and reports state, error and progress in bytes 56, 57 and 58.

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

    uint8_t readByte (int index, uint32_t nowMs);
    void writeByte (int index, uint8_t value, const SimTalunBehaviour& behaviour);
    // Returns a note for the request log when the command did something worth telling.
    std::string command (uint32_t value, uint32_t nowMs, const SimTalunBehaviour& behaviour);

    // The image once every block announced by bytes 48-51 has arrived.
    bool takeFinishedImage (std::vector<uint8_t>& image, uint8_t& proms);

    int crcErrors() const { return badBlocks; }
    uint32_t storedSerial() const { return serialStore; }

    static uint8_t blockCrc (const uint8_t* block);

private:
    enum class Activity { Idle, Serial, Program, Aborted };

    uint32_t imageSize() const;
    void status (uint32_t nowMs, uint8_t& state, uint8_t& error, uint8_t& progress) const;

    std::array<uint8_t, 256> bank {};
    bool begun = false;
    bool inBlock = false;
    std::vector<uint8_t> block;
    std::vector<uint8_t> image;
    uint8_t promMask = 0;        // bit 0 PROM1, bit 1 PROM2: what this run selected
    int badBlocks = 0;
    bool imageReady = false;
    uint32_t serialStore = 0;

    Activity activity = Activity::Idle;
    uint32_t activityStart = 0;
    SimTalunBehaviour behaviour;
};
} // namespace sim
