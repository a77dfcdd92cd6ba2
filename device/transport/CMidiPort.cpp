/*
 * Discovers USB MIDI connections by pairing inputs with outputs. Every input that passes the name
 * filter is opened as a probe, and every output that passes is sent a register read whose register
 * number encodes that output's position. A probe that hears a well-formed reply learns which
 * output it is wired to. The pairs become connections, stored by identifier, when
 * GetNumberOfConnections finds the list empty. Start reopens a connection's output and input and
 * gives it a queue that the input callback fills and Read drains, and m_Lock guards what the
 * callback reads from the connections.
 */
#include "device/transport/CMidiPort.h"

#include <cstdio>
#include <cstring>

#include "device/ProcessGlobals.h"
#include "device/sysex/SysExMessages.h"
#include "platform/clock/MillisecondClock.h"

CMidiPort::CMidiPort (MidiPorts& ports) : m_Ports (ports) {}

// Connections are closed first, so no callback finds a live queue; probe inputs still present are
// then stopped before both lists are destroyed.
CMidiPort::~CMidiPort()
{
    for (auto& c : m_aConnections)
        CloseConnection (*c);
    for (auto& p : m_aProbes)
        if (p->input != nullptr)
            p->input->stop();
    m_aProbes.clear();
    m_aConnections.clear();
}

void CMidiPort::SetNameFilter (const char* text)
{
    std::strncpy (m_szNameFilter, text != nullptr ? text : "", sizeof m_szNameFilter - 1);
    m_szNameFilter[sizeof m_szNameFilter - 1] = 0;
}

// An empty filter passes every name; otherwise the test is a case-sensitive substring match.
bool CMidiPort::NameFilterPasses (const juce::String& name) const
{
    return m_szNameFilter[0] == 0 || name.contains (juce::String::fromUTF8 (m_szNameFilter));
}

// Position m reads register kFirstDiscoveryRegister + m, wrapped to 8 bits; DiscoveryReplyPosition
// reads that register back out of a reply to recover m.
void CMidiPort::DiscoveryRequest (uint8_t position, uint8_t* out)
{
    const uint8_t reg = (uint8_t) ((kFirstDiscoveryRegister + position) & 0xFF);
    sysex::buildShort (out, sysex::kCommandRead, reg, 0, 0);
}

// Accepts only a reply of exactly kDiscoveryReplyLength bytes, framed by the start and end bytes,
// carrying the identity and a register-reply command. The register takes three bits from byte 4
// and five from byte 5. For example, d[4] low bits 1 and d[5] = 0x0C give (1 << 5) | 3 = 35, which
// is position 35 - kFirstDiscoveryRegister; a register below the first gives -1.
int CMidiPort::DiscoveryReplyPosition (const uint8_t* d, int length)
{
    if (length != kDiscoveryReplyLength || d[0] != sysex::kStart || std::memcmp (d + 1, sysex::kIdentity, 3) != 0 ||
        ! sysex::isRegisterReply (d[4]) || d[9] != sysex::kEnd)
        return -1;
    const int reg = (d[4] & 7) << 5 | ((d[5] >> 2) & 0x1F);
    return reg >= kFirstDiscoveryRegister ? reg - kFirstDiscoveryRegister : -1;
}

// Discovery runs only while the list is empty, so a scan that found nothing is repeated on the
// next call.
uint16_t CMidiPort::GetNumberOfConnections()
{
    if (m_aConnections.empty())
        return Discover();
    return (uint16_t) m_aConnections.size();
}

// The order matters: probes must be listening before any request goes out, and must be gone before
// PairConnections fills m_aConnections, the list the input callback walks. With no inputs or no
// outputs it returns 0 without probing.
uint16_t CMidiPort::Discover()
{
    for (auto& c : m_aConnections)
        CloseConnection (*c);
    m_aConnections.clear();
    m_aProbes.clear();

    const auto inputs = m_Ports.getAvailableInputs();
    if (inputs.isEmpty())
        return 0;
    const auto outputs = m_Ports.getAvailableOutputs();
    if (outputs.isEmpty())
        return 0;

    OpenProbes (inputs);
    DiscoveryOutputs attempted = SendDiscoveryRequests (outputs);
    const std::vector<uint8_t> pairedTo = WaitForReplies();
    CloseProbes();
    PairConnections (pairedTo, attempted);
    // This destroys the outputs opened for the requests; Start opens its own output by identifier.
    attempted.ports.clear();
    return (uint16_t) m_aConnections.size();
}

void CMidiPort::OpenProbes (const juce::Array<juce::MidiDeviceInfo>& inputs)
{
    // Every probe is in the list before the first input starts: the input thread walks the list.
    for (const auto& info : inputs)
    {
        if (! NameFilterPasses (info.name))
            continue;
        logIfOpen ("Open MidiIn [" + info.name + "]");
        auto input = m_Ports.openInput (info.identifier, this);
        if (input == nullptr)
        {
            logIfOpen ("Open MidiIn [" + info.name + "] FAILED!");
            continue;
        }
        auto probe = std::make_unique<MidiPortProbe>();
        probe->source = input.get();
        probe->input = std::move (input);
        probe->identifier = info.identifier;
        m_aProbes.push_back (std::move (probe));
    }
    for (auto& p : m_aProbes)
        p->input->start();
}

CMidiPort::DiscoveryOutputs CMidiPort::SendDiscoveryRequests (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    // Position m is the m-th output attempted; one that failed to open keeps its place.
    DiscoveryOutputs attempted;
    for (const auto& info : outputs)
    {
        if (! NameFilterPasses (info.name))
            continue;
        // Capped at kNoOutput, which PairConnections treats as no pair, so outputs from that
        // position on can never be paired.
        const auto m = (uint8_t) std::min<size_t> (attempted.ports.size(), kNoOutput);
        logIfOpen ("Open MidiOut [" + info.name + "]");
        auto output = m_Ports.openOutput (info.identifier);
        if (output == nullptr)
            logIfOpen ("Open MidiOut [" + info.name + "] FAILED!");
        else
        {
            uint8_t request[kDiscoveryRequestLength];
            DiscoveryRequest (m, request);
            output->sendMessageNow (juce::MidiMessage (request, kDiscoveryRequestLength));
        }
        attempted.identifiers.push_back (info.identifier);
        attempted.ports.push_back (std::move (output));
    }
    return attempted;
}

std::vector<uint8_t> CMidiPort::WaitForReplies()
{
    // One window for all probes from the last request on; a probe still silent at its end pairs nothing.
    const uint32_t t0 = tyvoMillis();
    std::vector<uint8_t> pairedTo;
    for (auto& p : m_aProbes)
    {
        // found is read with acquire, pairing with the callback's release store, so a true found
        // comes with its outputIndex visible.
        while (! p->found.load (std::memory_order_acquire) && tyvoMillis() - t0 <= kDiscoveryWaitMs)
            tyvoSleep (kDiscoveryPollMs);
        // pairedTo[i] holds the output position that probe i heard, or kNoOutput.
        pairedTo.push_back (p->found.load (std::memory_order_acquire) ? p->outputIndex.load (std::memory_order_acquire) : kNoOutput);
    }
    return pairedTo;
}

void CMidiPort::CloseProbes()
{
    // The probes' inputs stop and go (destroying one waits for its callback) before the connection
    // list is built; late replies then reach nobody.
    for (auto& p : m_aProbes)
        p->input->stop();
    for (auto& p : m_aProbes)
    {
        p->input.reset();
        p->source = nullptr;
    }
}

// Probe i pairs with output position pairedTo[i]. Two probes that heard the same position both
// become connections sharing that output. The 0xFFFF limit keeps the count within uint16_t.
void CMidiPort::PairConnections (const std::vector<uint8_t>& pairedTo, const DiscoveryOutputs& attempted)
{
    for (size_t i = 0; i < m_aProbes.size(); ++i)
    {
        const uint8_t m = pairedTo[i];
        // A position that was never attempted, or whose output did not open, pairs nothing.
        if (m == kNoOutput || m >= attempted.ports.size() || attempted.ports[m] == nullptr || m_aConnections.size() == 0xFFFF)
            continue;
        auto c = std::make_unique<MidiPortConnection>();
        c->inputIdentifier = m_aProbes[i]->identifier;
        c->outputIdentifier = attempted.identifiers[m];
        m_aConnections.push_back (std::move (c));
    }
}

// Runs on the MIDI input thread. A message arriving on an open connection's input goes only to
// that connection's queue, under m_Lock. Any other message is tested as a discovery reply, and
// only the first reply a probe hears sets its position.
void CMidiPort::handleIncomingMidiMessage (MidiPortInput* source, const juce::MidiMessage& message)
{
    const uint8_t* data = message.getRawData();
    const int size = message.getRawDataSize();
    {
        std::lock_guard<std::mutex> g (m_Lock);
        for (auto& c : m_aConnections)
            if (c->open && c->input.get() == source && c->queue != nullptr)
            {
                c->queue->Put (data, (uint32_t) size); // a message that does not fit is dropped
                return;
            }
    }

    const int position = DiscoveryReplyPosition (data, size);
    if (position < 0)
        return;
    for (size_t i = 0; i < m_aProbes.size(); ++i)
    {
        auto& p = *m_aProbes[i];
        if (p.source != source || p.found.load (std::memory_order_acquire))
            continue;
        p.outputIndex.store ((uint8_t) position, std::memory_order_release);
        p.found.store (true, std::memory_order_release);
        char line[64];
        std::snprintf (line, sizeof line, "CMidiPort Found Input [%d] Output [%d]", (int) i, position);
        logIfOpen (line);
    }
}

// Under the lock the connection is marked closed and its input and queue are taken out, so the
// callback can no longer reach them. They are stopped and destroyed after the lock is released,
// because destruction waits for a running callback, and that callback may itself be waiting for
// m_Lock.
void CMidiPort::CloseConnection (MidiPortConnection& c)
{
    std::unique_ptr<MidiPortInput> input;
    std::unique_ptr<ByteFifo> queue;
    {
        std::lock_guard<std::mutex> g (m_Lock);
        c.open = false;
        input = std::move (c.input);
        queue = std::move (c.queue);
    }
    // Stop, then destroy: only the destruction waits for a callback still running.
    if (input != nullptr)
        input->stop();
    input.reset();
    queue.reset();
    c.output.reset();
}

bool CMidiPort::Close (uint16_t connection)
{
    if (! IsConnection (connection))
        return false;
    CloseConnection (*m_aConnections[connection]);
    return true;
}

bool CMidiPort::IsOpen (uint16_t connection)
{
    if (! IsConnection (connection))
        return false;
    std::lock_guard<std::mutex> g (m_Lock);
    return m_aConnections[connection]->open;
}

// Always closes first, so a connection that was open is reopened from scratch.
bool CMidiPort::Start (uint16_t connection)
{
    if (! IsConnection (connection))
        return false;
    auto& c = *m_aConnections[connection];
    CloseConnection (c);

    c.output = m_Ports.openOutput (c.outputIdentifier);
    if (c.output == nullptr)
        return false;
    auto input = m_Ports.openInput (c.inputIdentifier, this);
    if (input == nullptr)
        return false;
    auto queue = std::make_unique<ByteFifo>();
    if (! queue->Allocate (kQueueSize))
        return false;

    // The queue and input are published together with open under the lock, and the input starts
    // only afterward, so the first callback already finds its queue.
    MidiPortInput* started = input.get();
    {
        std::lock_guard<std::mutex> g (m_Lock);
        c.queue = std::move (queue);
        c.input = std::move (input);
        c.open = true;
    }
    started->start();
    return true;
}

bool CMidiPort::Write (uint16_t connection, const uint8_t* data, int length)
{
    if (! IsConnection (connection))
        return false;
    auto& c = *m_aConnections[connection];
    // Nothing sent because the output is not open is reported as such.
    if (c.output == nullptr)
        return false;
    if (NothingToWrite (length))
        return true;
    // The whole buffer goes out as one MidiMessage.
    c.output->sendMessageNow (juce::MidiMessage (data, length));
    return true;
}

// A negative maximum reads nothing; ReadAvailable hands over as much of what waits as fits.
bool CMidiPort::Read (uint16_t connection, uint8_t* buffer, int maximum, int* received)
{
    *received = 0;
    if (! IsConnection (connection))
        return false;
    auto& c = *m_aConnections[connection];
    // Only this thread replaces the queue, so it stays while it is read.
    if (c.queue == nullptr)
        return false;
    *received = (int) c.queue->ReadAvailable (buffer, (uint32_t) std::max (maximum, 0));
    return true;
}

// The pair is named by its output and input identifiers, so a rescan that finds the same ports
// gives the same target; a number out of range gives "usb none".
std::string CMidiPort::GetRemoteTarget (uint16_t connection)
{
    std::lock_guard<std::mutex> guard (m_Lock);
    if (! IsConnection (connection))
        return "usb none";
    const auto& c = *m_aConnections[connection];
    return "usb " + c.outputIdentifier.toStdString() + " " + c.inputIdentifier.toStdString();
}

// The name is the open output's name, and empty while no output is open. copyToUTF8 writes at most
// bufferSize bytes, terminator included.
bool CMidiPort::GetName (uint16_t connection, char* buffer, int bufferSize)
{
    if (! IsConnection (connection))
        return false;
    auto& c = *m_aConnections[connection];
    const juce::String name = c.output != nullptr ? c.output->getName() : juce::String();
    if (bufferSize > 0)
        name.copyToUTF8 (buffer, (size_t) bufferSize);
    return true;
}
