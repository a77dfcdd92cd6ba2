#pragma once

// What a simulated driver holds: its adapters, the cards' timelines and the fault knobs. Plain
// values, so a scenario file, a test or a benchmark can build them and hand them over.

#include <cstdint>
#include <map>
#include <string>

namespace sim
{
struct SimAdapterConfig
{
    uint16_t deviceId = 0;                 // 0 = empty slot
    uint32_t serial = 0;                   // control 244 (the Talun keeps its own in bytes 12-15)
    uint32_t firmware = 0;                 // control 242 as the card reports it
    uint32_t firmwareDate = 0;             // control 243; the Talun's goes into bytes 7-8
    uint32_t pcb = 0;                      // control 241
    bool prom2Selected = true;             // MISTAT bit 14; the Talun's byte 5
    std::map<uint16_t, uint32_t> controls; // any other control the card answers
};

// MISTAT after a program start: erase (state 1), seven steps of state 2 with progress 0-6,
// verify (state 3, progress 7), then 0x1C00 (state 0, progress 7) for done.
struct SimPcieTimeline
{
    uint32_t eraseMs = 400;
    uint32_t stepMs = 400;
    uint32_t verifyMs = 400;
    int stallAtStep = -1; // MISTAT stops changing at this step (0 erase .. 8 verify)
    int failAtStep = -1;  // bit 13 set from this step on
};

// Talun bytes 56 (state), 57 (error), 58 (progress). After the last block: erase (state 2),
// programming (state 4) in ten steps of ten percent, verify (state 5), done (6). Storing a serial
// number gives state 6 after serialStoreMs.
struct SimTalunBehaviour
{
    uint32_t eraseMs = 200;
    uint32_t stepMs = 200;
    uint32_t verifyMs = 200;
    uint32_t serialStoreMs = 20;
    bool serialReadBackBroken = false; // writes to bytes 12-15 are not kept
    uint8_t serialError = 0;           // byte 57 after a serial store command
    bool serialNeverDone = false;      // state 6 never comes after a serial store
    uint8_t programError = 0;          // byte 57 once programming reaches programErrorAtStep
    int programErrorAtStep = 0;        // 0 erase, 1-10 programming, 11 verify
    uint32_t serialReadBackMs = 0;     // written bytes 12-15 read back only this long after the write
};

// Makes a request fail: the occurrence-th request that matches (counting from 1), and count-1 more
// after it (-1: every later one). -1 in adapter, control or channel matches anything.
struct SimFault
{
    std::string request; // GET_CONTROL, SET_CONTROL, ADAPTER_INFO, MIDI_OPEN, MIDI_CLOSE,
                         // MIDI_READ, MIDI_WRITE, PROGRAM_START, PROGRAM_END
    int adapter = -1;
    int control = -1;
    int channel = -1;
    int occurrence = 1;
    int count = 1;
    bool hang = false; // never answered: a driver that stopped
    int seen = 0;      // matching requests so far
};
} // namespace sim
