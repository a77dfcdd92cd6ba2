#pragma once

// A simulated remote unit: 8192 one-byte registers behind the register protocol. Bytes go in with
// receive() and come out with transmit(), so any transport (a fake one in tests, a card's MIDI pipe,
// a UDP socket) can drive it. It answers every read with one reply, stores writes, pushes changes of
// register 9 that it makes itself, hands programming commands and blocks to its engines, records
// every message it received and every one it refused, and has fault knobs.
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

    // The answer to the nth read (counting from 1 over the unit's life) that starts at register reg
    // comes delayMs late; the output queued after it does not wait for it. nth 0: none.
    struct LateRead
    {
        uint16_t reg = 0;
        uint32_t nth = 0;
        uint32_t delayMs = 0;
        bool held = false; // instead of delayMs: until releaseLateOutput
    };

    bool silent = false;        // reads are not answered
    int answeredReads = -1;     // reads after the first n go unanswered; -1 answers all
    uint32_t replyDelayMs = 0;  // replies become readable this long after the request
    int misdirectedReplies = 0; // next n replies start one register after the request; -1 always
    Malform malform = Malform::None;
    int malformedReplies = 0;     // how many replies get the malform; -1 always
    bool splitReplies = false;    // each reply comes out in two reads
    bool foreignIdentity = false; // replies carry other identity bytes
    std::vector<uint8_t> garbage; // bytes sent before every reply
    LateRead lateRead;            // reads that reach the unit itself
    LateRead moduleLateRead;      // reads that reach its plug-in module
};

// Where a message came in: the unit's own port, or the alternate port that reaches a VC-DANTE
// module directly.
enum class Port
{
    Unit,
    Module
};

// The programming engines (erase, blocks, verify, self-programming): they see the commands, blocks
// and register writes and change registers through the unit. Called with the unit's lock held.
class UnitProgrammer
{
public:
    virtual ~UnitProgrammer() = default;
    virtual void command (class SimUnit& unit, uint8_t command, Port port) = 0;
    virtual void block (class SimUnit& unit, const std::vector<uint8_t>& data, Port port) = 0;
    virtual void registerWritten (class SimUnit&, int /*reg*/, uint8_t /*value*/) {}
    // A message came in on port (and again after a register write): the engine shows the register 9
    // of the target the message reaches (SimUnit::showStatusOf).
    virtual void route (class SimUnit&, Port) {}
    // Work that runs on the unit's own time; called whenever the host looks for output.
    virtual void tick (class SimUnit&) {}
};

class UnitProgrammingEngine;

class SimUnit
{
public:
    static constexpr int kRegisterCount = 8192;

    SimUnit();
    explicit SimUnit (const UnitProfile& profile);

    void load (const UnitProfile& profile);

    // Byte in: any split of the stream is fine.
    void receive (const uint8_t* data, size_t length, Port port = Port::Unit);
    // Byte out: at most maximum bytes of what is due now, never across a split point.
    size_t transmit (uint8_t* destination, size_t maximum);
    bool hasPendingOutput();

    uint8_t registerValue (int reg);
    // Changes made by the unit itself; a change of register 9 is pushed to the host.
    void setRegister (int reg, uint8_t value);
    // Silent change, e.g. for test set-up.
    void poke (int reg, uint8_t value);

    // Register 9 is the programming status of whichever target the host reaches: the unit's own, or
    // its plug-in module's while the host routes to the module. Switching is silent; the other
    // target's register 9 is kept aside meanwhile.
    void showStatusOf (bool module);
    // Register 9 of the unit or of its module, whichever is shown.
    uint8_t statusOf (bool module);

    // A reply with the current value of one register, as the unit sends when it changes it.
    void report (int reg);
    // A reply with the given values, readable delayMs from now.
    void sendValues (uint16_t first, const std::vector<uint8_t>& values, uint32_t delayMs = 0);
    // What is still on its way, late answers included, becomes readable now, ahead of what follows.
    void releaseLateOutput();

    // The connection drops: nothing comes in any more; what was already sent still arrives.
    void disconnect();
    bool isConnected();

    void setFaults (const UnitFaults& faults);
    // Every unit starts with the erase and self-programming engines; a test may put another in.
    void setProgrammer (std::shared_ptr<UnitProgrammer> programmer);
    // The built-in engines, or nullptr when another programmer was put in.
    std::shared_ptr<UnitProgrammingEngine> programming();

    // A message the real unit would refuse: noted by the engines, and every malformed message,
    // unknown command or special command with a wrong check byte.
    void refuse (const std::string& why);
    std::vector<std::string> refusals();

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

    void handle (const std::vector<uint8_t>& raw, Port port);
    void answerRead (const WireMessage& m);
    void queueReply (uint16_t first, const std::vector<uint8_t>& values, bool longHeader, uint32_t extraDelayMs = 0);
    uint32_t lateness (const WireMessage& read);
    void setRegisterLocked (int reg, uint8_t value);
    static bool takeOne (int& counter);

    std::recursive_mutex lock;
    uint8_t registers[kRegisterCount]{};
    uint8_t hiddenStatus = 0; // register 9 of the target not shown
    bool moduleStatusShown = false;
    struct Assembly
    {
        std::vector<uint8_t> bytes;
        bool inMessage = false;
    };
    Assembly incoming[2]; // by Port
    bool connected = true;
    std::vector<std::string> refused;
    std::deque<Segment> outbox;
    std::vector<WireMessage> log;
    UnitFaults faults;
    uint32_t lateReadsSeen[2]{}; // reads at each late-read register so far: unit, module
    std::shared_ptr<UnitProgrammer> programmer;
};
} // namespace sim
