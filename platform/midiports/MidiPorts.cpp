// The system's MIDI ports through the framework's MidiInput and MidiOutput.

#include "platform/midiports/MidiPorts.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdio>

namespace
{
void writeToStandardError (const juce::String& line)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
}

// Atomic so that setLogWriter can replace the writer while another thread reads it to log.
std::atomic<MidiPorts::LogWriter> logWriter{ writeToStandardError };

// Adapts a framework input to MidiPortInput and relays each received message to the listener with
// itself as the source.
class SystemInput final : public MidiPortInput, private juce::MidiInputCallback
{
public:
    SystemInput (const juce::String& identifier, MidiPortListener* l) : listener (l)
    {
        // openDevice gives nullptr when the port cannot be opened; opened() reports that, and the
        // other methods use input unchecked, so they are called only after opened() is true.
        input = juce::MidiInput::openDevice (identifier, this);
    }

    ~SystemInput() override
    {
        // Deleting the input waits for a running callback; stop() alone does not.
        if (input != nullptr)
            input->stop();
        input.reset();
    }

    bool opened() const
    {
        return input != nullptr;
    }
    void start() override
    {
        input->start();
    }
    void stop() override
    {
        input->stop();
    }
    juce::String getIdentifier() const override
    {
        return input->getIdentifier();
    }
    juce::String getName() const override
    {
        return input->getName();
    }

private:
    // Runs on the framework's input thread, so the listener must stay alive until this input has
    // been destroyed.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        listener->handleIncomingMidiMessage (this, message);
    }

    MidiPortListener* listener;
    std::unique_ptr<juce::MidiInput> input;
};

// Owns a framework output that openOutput has already checked is not null.
class SystemOutput final : public MidiPortOutput
{
public:
    explicit SystemOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        output->sendMessageNow (message);
    }
    juce::String getIdentifier() const override
    {
        return output->getIdentifier();
    }
    juce::String getName() const override
    {
        return output->getName();
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

// ALSA writes its own errors to stderr ("open /dev/snd/seq failed" on every list without a sound
// system); the caller already handles an empty list, so they are noise.
void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

class SystemPorts final : public MidiPorts
{
public:
    SystemPorts()
    {
        // Set before the probe below so that a failed sequencer open writes nothing to stderr; the
        // handler stays installed for later ALSA calls too.
        snd_lib_error_set_handler (ignoreAlsaError);
        snd_seq_t* sequencer = nullptr;
        // The sequencer is opened only to log a missing MIDI system and is closed at once; the
        // listing and opening calls still go to the framework either way.
        if (snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
            logWriter.load() ("No MIDI system found: no USB MIDI ports are listed.");
        else
            snd_seq_close (sequencer);
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override
    {
        return juce::MidiInput::getAvailableDevices();
    }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override
    {
        return juce::MidiOutput::getAvailableDevices();
    }

    std::unique_ptr<MidiPortInput> openInput (const juce::String& identifier, MidiPortListener* listener) override
    {
        // The input is built first and dropped when the device did not open, so the caller gets
        // either a working input or nullptr.
        auto input = std::make_unique<SystemInput> (identifier, listener);
        if (! input->opened())
            return nullptr;
        return input;
    }

    std::unique_ptr<MidiPortOutput> openOutput (const juce::String& identifier) override
    {
        auto output = juce::MidiOutput::openDevice (identifier);
        if (output == nullptr)
            return nullptr;
        return std::make_unique<SystemOutput> (std::move (output));
    }
};

// Set by install; while it is nullptr, current() falls back to the system ports.
std::atomic<MidiPorts*> installed{ nullptr };
} // namespace

MidiPorts& MidiPorts::current()
{
    if (auto* ports = installed.load())
        return *ports;
    // Built on the first call that finds nothing installed, so a test that installs its ports
    // before any lookup never constructs it.
    static SystemPorts system;
    return system;
}

void MidiPorts::install (MidiPorts* ports)
{
    // Stores the pointer only and never deletes it, so installed ports must outlive every use
    // through current().
    installed = ports;
}

MidiPorts::LogWriter MidiPorts::setLogWriter (LogWriter writer)
{
    // A nullptr writer puts standard error back, so the atomic never holds nullptr and SystemPorts
    // can call what it loads without a check.
    return logWriter.exchange (writer != nullptr ? writer : writeToStandardError);
}
