#pragma once

// A simulated remote unit: 8192 one-byte registers behind the register protocol. Bytes go in with
// receive() and come out with transmit(), so any transport (a fake one in tests, a card's MIDI pipe,
// a UDP socket) can drive it. It answers every read with one reply, stores writes, pushes changes of
// register 9 that it makes itself, records every message it received, and has fault knobs.
// Thread-safe: a transport may feed it from one thread and drain it from another.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/unit/SimWire.h"

namespace sim
{
struct UnitProfile;

struct UnitFaults
{
    enum class Malform
    {
        None,
        NoEnd,       // the reply lacks its F7
        ExtraByte,   // one byte more than its header announces
        MissingByte, // one stream byte short
    };

    bool silent = false;            // reads are not answered
    uint32_t replyDelayMs = 0;      // replies become readable this long after the request
    int misdirectedReplies = 0;     // next n replies start one register after the request; -1 always
    Malform malform = Malform::None;
    int malformedReplies = 0;       // how many replies get the malform; -1 always
    bool splitReplies = false;      // each reply comes out in two reads
    bool foreignIdentity = false;   // replies carry other identity bytes
    std::vector<uint8_t> garbage;   // bytes sent before every reply
};

// Room for the programming engines (erase, blocks, verify, self-programming): they see the
// commands and blocks and change registers through the unit.
class UnitProgrammer
{
public:
    virtual ~UnitProgrammer() = default;
    virtual void command (class SimUnit& unit, uint8_t command) = 0;
    virtual void block (class SimUnit& unit, const std::vector<uint8_t>& data) = 0;
};

class SimUnit
{
public:
    static constexpr int kRegisterCount = 8192;

    SimUnit();
    explicit SimUnit (const UnitProfile& profile);

    void load (const UnitProfile& profile);

    // Byte in: any split of the stream is fine.
    void receive (const uint8_t* data, size_t length);
    // Byte out: at most maximum bytes of what is due now, never across a split point.
    size_t transmit (uint8_t* destination, size_t maximum);
    bool hasPendingOutput();

    uint8_t registerValue (int reg);
    // Changes made by the unit itself; a change of register 9 is pushed to the host.
    void setRegister (int reg, uint8_t value);
    // Silent change, e.g. for test set-up.
    void poke (int reg, uint8_t value);

    void setFaults (const UnitFaults& faults);
    void setProgrammer (std::shared_ptr<UnitProgrammer> programmer);

    std::vector<WireMessage> receivedMessages();
    // describe() of every received message, in order.
    std::vector<std::string> receivedLog();
    void clearLog();

private:
    struct Segment
    {
        uint32_t dueAt;
        std::vector<uint8_t> bytes;
        size_t sent = 0;
    };

    void handle (const std::vector<uint8_t>& raw);
    void answerRead (const WireMessage& m);
    void queueReply (uint16_t first, const std::vector<uint8_t>& values, bool longHeader);
    void setRegisterLocked (int reg, uint8_t value);
    static bool takeOne (int& counter);

    std::recursive_mutex lock;
    uint8_t registers[kRegisterCount] {};
    std::vector<uint8_t> incoming;
    bool inMessage = false;
    std::deque<Segment> outbox;
    std::vector<WireMessage> log;
    UnitFaults faults;
    std::shared_ptr<UnitProgrammer> programmer;
};
} // namespace sim
