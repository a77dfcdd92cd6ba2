#pragma once

// Simulated MIDI ports behind the program's port interface, for machines without a sound card.
// Outputs are wired to peers (simulated units) whose replies arrive on a chosen input, or echo on
// an input as a "Midi Through" port does. Ports can refuse to open, and a chatter knob sends active
// sensing and clock on every running input all the time. Messages reach the listeners on the set's
// own input thread; as on Linux, stop() does not wait for a callback that is already running, but
// destroying an input does.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midiports/MidiPorts.h"
#include "sim/driver/SimMidiPipe.h"

namespace sim
{
class SimUnit;

class SimMidiPortSet final : public MidiPorts
{
public:
    SimMidiPortSet();
    ~SimMidiPortSet() override;

    SimMidiPortSet (const SimMidiPortSet&) = delete;
    SimMidiPortSet& operator= (const SimMidiPortSet&) = delete;

    int addInput (const std::string& name, bool failsToOpen = false);
    int addOutput (const std::string& name, bool failsToOpen = false);
    // What the program sends on output reaches the peer; what the peer sends arrives on input.
    void wire (int output, std::shared_ptr<SimMidiPeer> peer, int input);
    void wireUnit (int output, std::shared_ptr<SimUnit> unit, int input);
    // Every message sent on output comes back unchanged on input.
    void wireEcho (int output, int input);
    void setChatter (bool on);

    // What happened.
    std::vector<std::vector<uint8_t>> sentOn (int output);
    int openInputs();
    int openOutputs();
    int callbacksDelivered();

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiPortInput> openInput (const juce::String& identifier, MidiPortListener* listener) override;
    std::unique_ptr<MidiPortOutput> openOutput (const juce::String& identifier) override;

private:
    class Input;
    class Output;

    struct Port
    {
        std::string name;
        std::string identifier;
        bool failsToOpen = false;
    };

    struct Wire
    {
        int output = -1;
        int input = -1;
        std::shared_ptr<SimMidiPeer> peer; // none: an echo
        std::vector<uint8_t> assembling;
    };

    static juce::Array<juce::MidiDeviceInfo> listOf (const std::vector<Port>& ports);
    // The port with this identifier, or -1 when there is none or it refuses to open.
    static int openable (const std::vector<Port>& ports, const juce::String& identifier);
    void send (int output, const juce::MidiMessage& message);
    void closeInput (Input* input);
    void closeOutput();
    void run();
    // Takes the peers' bytes and queues their complete messages for the inputs; under lock.
    void collectLocked();
    void deliver (int input, const juce::MidiMessage& message, std::unique_lock<std::mutex>& held);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Port> inputs, outputs;
    std::vector<Wire> wires;
    std::vector<Input*> open; // inputs the program holds
    std::deque<std::pair<int, juce::MidiMessage>> due;
    std::vector<std::vector<std::vector<uint8_t>>> sent;
    const Input* inCallback = nullptr;
    bool chatter = false;
    int outputsOpen = 0;
    int delivered = 0;
    bool stopping = false;
    std::thread thread;
};
} // namespace sim
