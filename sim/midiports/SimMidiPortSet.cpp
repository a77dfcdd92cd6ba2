/*
 * Simulates MIDI ports for the program's MidiPortInput and MidiPortOutput interfaces. A test
 * registers ports and wires each output either to a peer, which receives the sent bytes, or
 * straight back to an input as an echo, and every message sent is recorded per output. A thread
 * started by the constructor collects what the peers transmit, rebuilds system-exclusive messages
 * and hands queued messages to the listener of a running open input. The callback runs with the
 * lock released, and destroying an input waits until no callback is running on it. Chatter mode
 * floods the running inputs with real-time bytes.
 */
#include "sim/midiports/SimMidiPortSet.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "sim/driver/SimUnitPeer.h"

namespace sim
{
// Its fields stay public because the set's deliver and run read index, running and listener.
class SimMidiPortSet::Input final : public MidiPortInput
{
public:
    Input (SimMidiPortSet& s, int i, MidiPortListener* l) : set (s), index (i), listener (l) {}
    ~Input() override
    {
        // Removes the input from open, then blocks until any callback running on it has returned.
        set.closeInput (this);
    }

    void start() override
    {
        // deliver calls only running inputs, so a message due before start is dropped.
        running = true;
    }
    void stop() override
    {
        running = false;
    } // returns at once, as on Linux
    juce::String getIdentifier() const override
    {
        return set.inputs[(size_t) index].identifier;
    }
    juce::String getName() const override
    {
        return set.inputs[(size_t) index].name;
    }

    SimMidiPortSet& set;
    const int index;
    MidiPortListener* const listener;
    std::atomic<bool> running{ false };
};

class SimMidiPortSet::Output final : public MidiPortOutput
{
public:
    Output (SimMidiPortSet& s, int i) : set (s), index (i) {}
    ~Output() override
    {
        set.closeOutput();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        set.send (index, message);
    }
    juce::String getIdentifier() const override
    {
        return set.outputs[(size_t) index].identifier;
    }
    juce::String getName() const override
    {
        return set.outputs[(size_t) index].name;
    }

private:
    SimMidiPortSet& set;
    const int index;
};

SimMidiPortSet::SimMidiPortSet() : thread ([this] { run(); }) {}

SimMidiPortSet::~SimMidiPortSet()
{
    {
        std::lock_guard<std::mutex> g (lock);
        // Set under the lock so that run, which checks it with the lock held, cannot miss it
        // between its check and its wait.
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

int SimMidiPortSet::addInput (const std::string& name, bool failsToOpen)
{
    std::lock_guard<std::mutex> g (lock);
    // Identifiers follow the order of registration, so the second input added is "sim-in-1". The
    // returned index is what wire takes.
    inputs.push_back ({ name, "sim-in-" + std::to_string (inputs.size()), failsToOpen });
    return (int) inputs.size() - 1;
}

int SimMidiPortSet::addOutput (const std::string& name, bool failsToOpen)
{
    std::lock_guard<std::mutex> g (lock);
    outputs.push_back ({ name, "sim-out-" + std::to_string (outputs.size()), failsToOpen });
    // Keeps sent indexed like outputs for send and sentOn.
    sent.emplace_back();
    return (int) outputs.size() - 1;
}

void SimMidiPortSet::wire (int output, std::shared_ptr<SimMidiPeer> peer, int input)
{
    std::lock_guard<std::mutex> g (lock);
    // Several wires may share an output, and send feeds each of them. The empty vector is the
    // wire's system-exclusive assembly buffer.
    wires.push_back ({ output, input, std::move (peer), {} });
}

void SimMidiPortSet::wireUnit (int output, std::shared_ptr<SimUnit> unit, int input)
{
    wire (output, std::make_shared<SimUnitPeer> (std::move (unit)), input);
}

void SimMidiPortSet::wireEcho (int output, int input)
{
    wire (output, nullptr, input);
}

void SimMidiPortSet::setChatter (bool on)
{
    std::lock_guard<std::mutex> g (lock);
    chatter = on;
}

std::vector<std::vector<uint8_t>> SimMidiPortSet::sentOn (int output)
{
    std::lock_guard<std::mutex> g (lock);
    return sent.at ((size_t) output);
}

int SimMidiPortSet::openInputs()
{
    std::lock_guard<std::mutex> g (lock);
    // Counts open Input objects, so two opens of one port count twice.
    return (int) open.size();
}

int SimMidiPortSet::openOutputs()
{
    std::lock_guard<std::mutex> g (lock);
    return outputsOpen;
}

int SimMidiPortSet::callbacksDelivered()
{
    std::lock_guard<std::mutex> g (lock);
    return delivered;
}

juce::Array<juce::MidiDeviceInfo> SimMidiPortSet::listOf (const std::vector<Port>& ports)
{
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& p : ports)
        list.add ({ p.name, p.identifier });
    return list;
}

int SimMidiPortSet::openable (const std::vector<Port>& ports, const juce::String& identifier)
{
    // The first port with this identifier decides. One marked failsToOpen gives -1, like an
    // unknown identifier, and the open call then returns null.
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].identifier == identifier.toStdString() && ! ports[i].failsToOpen)
            return (int) i;
    return -1;
}

juce::Array<juce::MidiDeviceInfo> SimMidiPortSet::getAvailableInputs()
{
    std::lock_guard<std::mutex> g (lock);
    return listOf (inputs);
}

juce::Array<juce::MidiDeviceInfo> SimMidiPortSet::getAvailableOutputs()
{
    std::lock_guard<std::mutex> g (lock);
    return listOf (outputs);
}

std::unique_ptr<MidiPortInput> SimMidiPortSet::openInput (const juce::String& identifier, MidiPortListener* listener)
{
    std::lock_guard<std::mutex> g (lock);
    const int index = openable (inputs, identifier);
    if (index < 0)
        return nullptr;
    auto input = std::make_unique<Input> (*this, index, listener);
    open.push_back (input.get());
    return input;
}

std::unique_ptr<MidiPortOutput> SimMidiPortSet::openOutput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> g (lock);
    const int index = openable (outputs, identifier);
    if (index < 0)
        return nullptr;
    ++outputsOpen;
    return std::make_unique<Output> (*this, index);
}

void SimMidiPortSet::closeInput (Input* input)
{
    std::unique_lock<std::mutex> held (lock);
    open.erase (std::remove (open.begin(), open.end(), input), open.end());
    // Destroying an input waits for its callback to return.
    changed.wait (held, [this, input] { return inCallback != input; });
}

void SimMidiPortSet::closeOutput()
{
    std::lock_guard<std::mutex> g (lock);
    --outputsOpen;
}

void SimMidiPortSet::send (int output, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = (size_t) message.getRawDataSize();
    std::vector<std::shared_ptr<SimMidiPeer>> peers;
    {
        std::lock_guard<std::mutex> g (lock);
        sent[(size_t) output].emplace_back (data, data + size);
        // Peers are gathered under the lock but called outside it, so the lock is not held while a
        // peer receives.
        for (auto& w : wires)
            if (w.output == output)
            {
                if (w.peer != nullptr)
                    peers.push_back (w.peer);
                else
                    due.emplace_back (w.input, message);
            }
    }
    for (auto& peer : peers)
        peer->receive (data, size);
    // Wakes run so that a queued echo need not wait for the 1 ms poll.
    changed.notify_all();
}

void SimMidiPortSet::collectLocked()
{
    // Runs with the lock held and drains each peer 512 bytes at a time until transmit returns 0. A
    // partial message stays in assembling between calls, so a message that arrives over several
    // calls is joined.
    for (auto& w : wires)
    {
        if (w.peer == nullptr)
            continue;
        uint8_t bytes[512];
        size_t n = 0;
        while ((n = w.peer->transmit (bytes, sizeof bytes)) > 0)
            for (size_t i = 0; i < n; ++i)
            {
                const uint8_t b = bytes[i];
                // Real-time bytes go out on their own at once, even inside a system-exclusive
                // message: F0 01 F8 02 F7 queues F8 first, then F0 01 02 F7. A new F0 drops any
                // unfinished message, and bytes outside one are dropped.
                if (b >= 0xF8)
                    due.emplace_back (w.input, juce::MidiMessage (b));
                else if (b == 0xF0)
                    w.assembling.assign (1, b);
                else if (! w.assembling.empty())
                {
                    w.assembling.push_back (b);
                    if (b == 0xF7)
                    {
                        due.emplace_back (w.input, juce::MidiMessage (w.assembling.data(), (int) w.assembling.size()));
                        w.assembling.clear();
                    }
                }
            }
    }
}

void SimMidiPortSet::deliver (int input, const juce::MidiMessage& message, std::unique_lock<std::mutex>& held)
{
    // Only the first running open input on that index receives the message; with none, the message
    // is dropped.
    for (auto* in : open)
        if (in->index == input && in->running)
        {
            inCallback = in;
            // Unlocked so that the listener may send, open or close ports from its callback, while
            // inCallback makes closeInput wait.
            held.unlock();
            in->listener->handleIncomingMidiMessage (in, message);
            held.lock();
            inCallback = nullptr;
            ++delivered;
            changed.notify_all();
            // Returns at once because open may have changed while the lock was released.
            return;
        }
}

void SimMidiPortSet::run()
{
    std::unique_lock<std::mutex> held (lock);
    while (! stopping)
    {
        // Chatter runs without a pause, so it meets the program's port changes at any moment.
        if (chatter)
        {
            held.unlock();
            std::this_thread::yield();
            held.lock();
        }
        else
            changed.wait_for (held, std::chrono::milliseconds (1));
        collectLocked();
        while (! due.empty() && ! stopping)
        {
            // Taken as a copy because pop_front destroys the front element.
            auto next = due.front();
            due.pop_front();
            deliver (next.first, next.second, held);
        }
        if (chatter)
        {
            // Indexes are gathered first because deliver releases the lock and open may change
            // meanwhile.
            std::vector<int> running;
            for (auto* in : open)
                if (in->running)
                    running.push_back (in->index);
            for (int index : running)
            {
                // Each running port gets an active-sensing byte, then a timing-clock byte.
                deliver (index, juce::MidiMessage (0xFE), held);
                deliver (index, juce::MidiMessage (0xF8), held);
            }
        }
    }
}
} // namespace sim
