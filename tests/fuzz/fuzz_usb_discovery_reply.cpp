// Feeds arbitrary replies to the USB MIDI transport's discovery through ports that answer at once on
// the calling thread, with some outputs refusing to open, and checks the pairing against the rule
// spelt out here on its own: a probe pairs with the output named by the first discovery reply on its
// input (10 bytes, F0 00 01 54, a register-data command, F7, start register 64 or more naming
// position register - 64), and only when that position was attempted and its output opened. Every
// connection must then start.
//
// Input: byte 0: bits 0-1 the number of inputs - 1, bits 2-3 the number of outputs - 1, bits 4-7
// which outputs refuse to open. Then per output, in order: a byte whose low 2 bits pick the input the
// reply arrives on, a length byte (0: no reply), and that many reply bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/clock/MillisecondClock.h"
#include "device/transport/CMidiPort.h"
#include "fuzz/FuzzerEntryPoints.h"

namespace
{
// Time moves only when discovery sleeps, so a silent probe's window passes at once.
class SleeplessClock final : public MillisecondClock
{
public:
    uint32_t now() override
    {
        return value;
    }
    void sleep (int milliseconds) override
    {
        value += (uint32_t) (milliseconds > 0 ? milliseconds : 1);
    }

private:
    uint32_t value = 1000;
};

struct Reply
{
    int input = 0;
    std::vector<uint8_t> bytes;
};

class InstantPorts final : public MidiPorts
{
public:
    class Input final : public MidiPortInput
    {
    public:
        Input (InstantPorts& owner, int index, MidiPortListener* listener) : ports (owner), number (index), to (listener)
        {
            ports.inputs[(size_t) number] = this;
        }
        ~Input() override
        {
            ports.inputs[(size_t) number] = nullptr;
        }
        void start() override
        {
            running = true;
        }
        void stop() override
        {
            running = false;
        }
        juce::String getIdentifier() const override
        {
            return "in-" + juce::String (number);
        }
        juce::String getName() const override
        {
            return "In " + juce::String (number);
        }
        // What a port can deliver: the framework makes no message of no bytes, nor a short one
        // whose length its first byte contradicts.
        void deliver (const std::vector<uint8_t>& bytes)
        {
            if (bytes.size() <= 3 && bytes[0] < 0xF0 &&
                (bytes[0] < 0x80 || juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]) != (int) bytes.size()))
                return;
            if (running)
                to->handleIncomingMidiMessage (this, juce::MidiMessage (bytes.data(), (int) bytes.size()));
        }

    private:
        InstantPorts& ports;
        int number;
        MidiPortListener* to;
        bool running = false;
    };

    class Output final : public MidiPortOutput
    {
    public:
        Output (InstantPorts& owner, int index) : ports (owner), number (index) {}
        // Discovery's request is answered at once with this output's reply, on its input.
        void sendMessageNow (const juce::MidiMessage&) override
        {
            const Reply& r = ports.replies[(size_t) number];
            if (! r.bytes.empty() && ports.inputs[(size_t) r.input] != nullptr)
                ports.inputs[(size_t) r.input]->deliver (r.bytes);
        }
        juce::String getIdentifier() const override
        {
            return "out-" + juce::String (number);
        }
        juce::String getName() const override
        {
            return "Out " + juce::String (number);
        }

    private:
        InstantPorts& ports;
        int number;
    };

    int inputCount = 1;
    std::vector<bool> refuses;
    std::vector<Reply> replies;
    std::vector<Input*> inputs;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        for (int i = 0; i < inputCount; ++i)
            list.add ({ "In " + juce::String (i), "in-" + juce::String (i) });
        return list;
    }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        for (size_t m = 0; m < refuses.size(); ++m)
            list.add ({ "Out " + juce::String ((int) m), "out-" + juce::String ((int) m) });
        return list;
    }
    std::unique_ptr<MidiPortInput> openInput (const juce::String& identifier, MidiPortListener* listener) override
    {
        const int i = identifier.fromFirstOccurrenceOf ("in-", false, false).getIntValue();
        return std::make_unique<Input> (*this, i, listener);
    }
    std::unique_ptr<MidiPortOutput> openOutput (const juce::String& identifier) override
    {
        const int m = identifier.fromFirstOccurrenceOf ("out-", false, false).getIntValue();
        return refuses[(size_t) m] ? nullptr : std::make_unique<Output> (*this, m);
    }
};

// The output position a reply names by the rule above, or -1.
int namedPosition (const std::vector<uint8_t>& d)
{
    if (d.size() != 10 || d[0] != 0xF0 || d[1] != 0x00 || d[2] != 0x01 || d[3] != 0x54 || (d[4] & 0x78) != 0x70 || d[9] != 0xF7)
        return -1;
    const int reg = (d[4] & 7) << 5 | ((d[5] >> 2) & 0x1F);
    return reg >= 64 ? reg - 64 : -1;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "fuzz_usb_discovery_reply: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    InstantPorts ports;
    ports.inputCount = 1 + (data[0] & 3);
    const int outputCount = 1 + ((data[0] >> 2) & 3);
    ports.inputs.assign ((size_t) ports.inputCount, nullptr);
    size_t at = 1;
    for (int m = 0; m < outputCount; ++m)
    {
        ports.refuses.push_back (((data[0] >> (4 + m)) & 1) != 0);
        Reply r;
        if (at + 2 <= size)
        {
            r.input = (data[at] & 3) % ports.inputCount;
            const size_t length = std::min<size_t> (data[at + 1], size - at - 2);
            r.bytes.assign (data + at + 2, data + at + 2 + length);
            at += 2 + length;
        }
        ports.replies.push_back (r);
    }

    // The model: an output that did not open asks nothing and gets no reply; the first reply that
    // names a position wins its input; a position whose output opened pairs.
    std::vector<int> pairedTo ((size_t) ports.inputCount, -2); // -2: no reply named anything yet
    for (int m = 0; m < outputCount; ++m)
    {
        const Reply& r = ports.replies[(size_t) m];
        const int position = r.bytes.empty() || ports.refuses[(size_t) m] ? -1 : namedPosition (r.bytes);
        if (position >= 0 && pairedTo[(size_t) r.input] == -2)
            pairedTo[(size_t) r.input] = position;
    }
    std::vector<std::pair<juce::String, juce::String>> expected;
    for (int i = 0; i < ports.inputCount; ++i)
    {
        const int position = pairedTo[(size_t) i];
        if (position >= 0 && position < outputCount && ! ports.refuses[(size_t) position])
            expected.push_back ({ "in-" + juce::String (i), "Out " + juce::String (position) });
    }

    SleeplessClock clock;
    MillisecondClock::install (&clock);
    {
        CMidiPort usb (ports);
        const uint16_t count = usb.GetNumberOfConnections();
        if (count != expected.size())
            fail ("the number of connections is not the model's");
        for (uint16_t c = 0; c < count; ++c)
        {
            if (! usb.Start (c))
                fail ("a connection does not start");
            char name[32]{};
            usb.GetName (c, name, (int) sizeof name);
            if (juce::String (name) != expected[c].second)
                fail ("a connection's output is not the one its reply named");
            usb.Close (c);
        }
    }
    MillisecondClock::install (nullptr);
    return 0;
}
