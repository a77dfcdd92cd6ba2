#pragma once

// The computer's MIDI ports as the USB MIDI transport sees them: list the inputs and outputs, open
// one, start and stop an input, send on an output. Received messages reach the listener on the
// ports' own input thread. The system's ports come from the framework (ALSA on Linux); tests install
// a set of simulated ports instead.
//
// Closing an input: stop() does not wait for a callback that is already running; destroying the
// input does. Whoever frees what the callback touches stops the input, destroys it, then frees.

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

class MidiPortInput;

class MidiPortListener
{
public:
    virtual ~MidiPortListener() = default;
    // Runs on the input thread.
    virtual void handleIncomingMidiMessage (MidiPortInput* source, const juce::MidiMessage& message) = 0;
};

class MidiPortInput
{
public:
    virtual ~MidiPortInput() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual juce::String getIdentifier() const = 0;
    virtual juce::String getName() const = 0;
};

class MidiPortOutput
{
public:
    virtual ~MidiPortOutput() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    virtual juce::String getIdentifier() const = 0;
    virtual juce::String getName() const = 0;
};

class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;
    // nullptr when the port cannot be opened.
    virtual std::unique_ptr<MidiPortInput> openInput (const juce::String& identifier, MidiPortListener* listener) = 0;
    virtual std::unique_ptr<MidiPortOutput> openOutput (const juce::String& identifier) = 0;

    // The ports in use: the system's unless a test installed others.
    static MidiPorts& current();
    // nullptr puts the system's ports back.
    static void install (MidiPorts* ports);

    // Where the system's ports write their note of a machine without a MIDI system: this layer
    // knows no log, so the program installs its log writer at start; until then, and after nullptr,
    // the note goes to standard error. Returns the writer it replaced.
    using LogWriter = void (*) (const juce::String& line);
    static LogWriter setLogWriter (LogWriter writer);
};
