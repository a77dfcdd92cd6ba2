#pragma once

// A simulated card driver serving $folder/TDMixer<n>: up to 8 adapters with device IDs, the driver
// and card controls, PCI Express programming with its MISTAT timeline, the Talun card, a MIDI pipe
// per Thunderbolt adapter, fault knobs, a request log and a copy of every programmed image. It
// decodes the requests with its own code and refuses, as malformed, every request the driver's
// formats forbid: such a request fails and is kept in malformedRequests() until a test clears it.
// Time comes from tyvoMillis(), so a test's fake clock drives the timelines. Thread-safe: every
// connection has its own thread, joined once the connection ends, and the test API may be used at
// any time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/driver/SimDriverConfig.h"
#include "sim/driver/SimMidiPipe.h"
#include "sim/driver/SimPcieCard.h"
#include "sim/driver/SimTalunCard.h"

namespace sim
{
struct SimRequest
{
    std::string request; // GET_CONTROL, SET_CONTROL, ... or the code in hex when unknown
    uint32_t adapter = 0;
    int control = -1;
    int channel = -1;
    uint32_t value = 0; // control value, device ID, byte count or image size
    bool ok = false;
    bool malformed = false; // outside the driver's formats or sequences: always refused
    std::string note;       // what the driver made of it, when worth telling

    std::string describe() const;
};

struct SimImage
{
    uint32_t adapter = 0;
    std::string card; // "pcie" or "talun"
    uint8_t prom = 0; // pcie: the PROM choice; talun: bit 0 PROM1, bit 1 PROM2
    std::vector<uint8_t> bytes;
};

class SimulatedDriver
{
public:
    static constexpr int kAdapters = 8;

    explicit SimulatedDriver (std::string folder, int deviceNumber = 0);
    ~SimulatedDriver();

    SimulatedDriver (const SimulatedDriver&) = delete;
    SimulatedDriver& operator= (const SimulatedDriver&) = delete;

    bool start();
    void stop();
    std::string socketPath() const
    {
        return path;
    }

    // Set-up; fine before or after start.
    void setDriverVersion (uint32_t value);   // control 246
    void setDriverDate (uint32_t packedDate); // control 247
    void setAdapter (int adapter, const SimAdapterConfig& config);
    void setPcieTimeline (const SimPcieTimeline& timeline);
    void setTalunBehaviour (const SimTalunBehaviour& behaviour);
    void addFault (const SimFault& fault);
    void setTalunByte (int adapter, int index, uint8_t value);
    void clearFaults();
    void setMidiOversizeCount (int adapter, uint32_t count);
    void attachMidiPeer (int adapter, std::shared_ptr<SimMidiPeer> peer);
    void pushMidiToHost (int adapter, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> takeMidiFromHost (int adapter);

    // What happened.
    std::vector<SimRequest> requests();
    void clearRequests();
    // Every malformed request since the start or the last clearMalformed(); clearRequests() keeps them.
    std::vector<SimRequest> malformedRequests();
    void clearMalformed();
    std::vector<SimImage> images();
    void clearImages();
    uint8_t talunByte (int adapter, int index);
    uint32_t talunStoredSerial (int adapter);
    bool midiOpen (int adapter);
    // Connections the program holds open now, and serving threads not yet joined.
    int connectionCount();
    int threadCount();

    // Each logged request (and each image) is also handed here, e.g. to write a record file.
    std::function<void (const SimRequest&)> onRequest;
    std::function<void (const SimImage&)> onImage;

private:
    struct Adapter
    {
        SimAdapterConfig config;
        SimPcieCard pcie;
        SimTalunCard talun;
        SimMidiPipe midi;
        int midiHandles = 0;                // connections that hold the MIDI port open
        std::vector<uint8_t> programRecord; // the start request's record as answered
        bool isTalun() const
        {
            return config.deviceId == 0x0061;
        }
        bool hasMidiPort() const;
    };

    // What one handle opened: its MIDI ports, and those whose open the driver refused.
    enum class MidiState
    {
        Closed,
        Open,
        Refused
    };
    struct Connection
    {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> finished{ false };
        MidiState midi[kAdapters]{};
    };
    enum class Outcome
    {
        Failed,
        Succeeded,
        Hang
    };

    void acceptLoop();
    void reapFinished();
    void serve (Connection& connection);
    // Handles one request under the lock; fills the answer's output bytes.
    Outcome handle (uint32_t code, std::vector<uint8_t>& record, uint32_t outLength, const std::vector<uint8_t>& image,
                    Connection& connection, SimRequest& log);
    bool checkFormat (uint32_t code, const std::vector<uint8_t>& record, SimRequest& log);
    const SimFault* faulted (const SimRequest& request);
    bool getControl (Adapter& a, SimRequest& log);
    bool setControl (Adapter& a, SimRequest& log);
    bool midiRequest (Adapter& a, Connection& connection, std::vector<uint8_t>& record, SimRequest& log);
    bool programRequest (Adapter& a, std::vector<uint8_t>& record, const std::vector<uint8_t>& image, SimRequest& log);
    void releaseMidi (Connection& connection);
    void publish (const SimRequest& log);

    std::string folder;
    std::string path;
    int listenFd = -1;
    std::thread acceptThread;
    std::mutex connectionsLock;
    std::vector<std::unique_ptr<Connection>> connections;
    std::atomic<bool> running{ false };

    std::mutex lock;
    uint32_t driverVersion = 0x02001802; // 2.0 build 24b
    uint32_t driverDate = 0x9924;
    Adapter adapters[kAdapters];
    SimPcieTimeline pcieTimeline;
    SimTalunBehaviour talunBehaviour;
    std::vector<SimFault> faults;
    std::vector<SimRequest> log;
    std::vector<SimRequest> malformed;
    std::vector<SimImage> programmed;
    uint32_t programRuns = 0;
};
} // namespace sim
