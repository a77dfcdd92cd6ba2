/*
 * Serves a simulated driver over a Unix stream socket at folder/TDMixer<n>, one thread per
 * connection, each reading framed requests and writing one answer per request. A frame is a
 * 12-byte header (request code, record length, output length), then the record, and for a program
 * start the image bytes. handle checks the frame against kRequests and checkFormat, applies
 * injected faults, then dispatches to the control, MIDI and program handlers, which act on
 * per-adapter card state. Request handling and the test-side setters and getters share one lock,
 * while the connection list has its own, and stop must come before destruction finishes.
 */
#include "sim/driver/SimulatedDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clock/MillisecondClock.h"

namespace sim
{
namespace
{
// One entry per accepted request code: the name used in the log, and the exact record and output
// lengths that handle requires.
struct KnownRequest
{
    uint32_t code;
    const char* name;
    size_t recordSize;
    size_t outputSize;
};

// The driver's request codes, as the driver knows them, with the sizes it takes and gives.
constexpr KnownRequest kRequests[] = {
    { 0x1D4C40, "GET_CONTROL", 20, 20 }, { 0x1D8C44, "SET_CONTROL", 20, 0 },    { 0x1D8FCC, "ADAPTER_INFO", 16, 16 },
    { 0x1D4C80, "MIDI_OPEN", 4, 0 },     { 0x1D4C84, "MIDI_CLOSE", 4, 0 },      { 0x1D4C88, "MIDI_READ", 2056, 2056 },
    { 0x1D8C8C, "MIDI_WRITE", 2056, 0 }, { 0x1D8FD8, "PROGRAM_START", 40, 40 }, { 0x1D8FDC, "PROGRAM_END", 40, 40 },
};
// The one code whose frame carries image bytes after its record; it matches the PROGRAM_START
// entry in kRequests.
constexpr uint32_t kProgramStart = 0x1D8FD8;
// 64 MiB cap on both header lengths and on an image size; anything larger ends the connection
// rather than allocating.
constexpr uint32_t kMaxImage = 64u << 20;
// Size of the data field in MIDI read and write records: 2056 bytes = 4 of adapter + 4 of count +
// 2048 of data.
constexpr uint32_t kMidiCapacity = 2048;
// What the driver writes into a start record it accepted, so that the end request can be checked
// to carry the record back as the start left it.
constexpr size_t kRunTokenAt = 36;

// No bounds check: callers only read records whose size has already matched kRequests. For
// example, bytes 0x30, 0x00 give 0x0030.
uint32_t le16 (const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t) b[at] | (uint32_t) b[at + 1] << 8;
}
uint32_t le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
uint32_t le32 (const std::vector<uint8_t>& b, size_t at)
{
    return le32 (b.data() + at);
}
void put32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

// Loops until all n bytes arrive, retrying on EINTR. A closed peer (0) or any other error returns
// false, which makes serve end the connection.
bool readExact (int fd, uint8_t* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t got = ::recv (fd, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= (size_t) got;
    }
    return true;
}

// MSG_NOSIGNAL makes a peer that has gone away produce an error here instead of a SIGPIPE that
// would stop the process.
bool writeExact (int fd, const uint8_t* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t put = ::send (fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= (size_t) put;
    }
    return true;
}

// Half-open range [from, to); an empty range counts as all zero.
bool allZero (const std::vector<uint8_t>& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}
} // namespace

// Builds one log line. Control and channel appear only when control is not negative, and a
// malformed request shows its note as "(malformed: ...)".
std::string SimRequest::describe() const
{
    char text[160];
    std::snprintf (text, sizeof text, "%s adapter=%u", request.c_str(), adapter);
    std::string s = text;
    if (control >= 0)
    {
        std::snprintf (text, sizeof text, " control=%d channel=%d", control, channel);
        s += text;
    }
    std::snprintf (text, sizeof text, " value=0x%08x %s", value, ok ? "ok" : "failed");
    s += text;
    if (malformed)
        s += " (malformed: " + note + ")";
    else if (! note.empty())
        s += " (" + note + ")";
    return s;
}

// For example, folder "/tmp/x" and device 2 give "/tmp/x/TDMixer2". Nothing is opened until start.
SimulatedDriver::SimulatedDriver (std::string folderPath, int deviceNumber) :
    folder (std::move (folderPath)), path (folder + "/TDMixer" + std::to_string (deviceNumber))
{
}

SimulatedDriver::~SimulatedDriver()
{
    stop();
}

// Repeated calls while running return true. A stale socket file is unlinked before bind so a
// restart can reuse the path. running is set before the thread starts so acceptLoop does not exit
// at once.
bool SimulatedDriver::start()
{
    if (running)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // path.size() + 1 bytes are copied, so the terminating NUL must fit in sun_path too.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return false;
    ::unlink (path.c_str());
    if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0 || ::listen (listenFd, 16) != 0)
    {
        ::close (listenFd);
        listenFd = -1;
        return false;
    }
    running = true;
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

// exchange lets only the first caller proceed. Shutting down the listening socket raises error
// flags that end acceptLoop's poll, and the join happens before close so the thread never polls a
// closed descriptor. Each live connection is shut down so its readExact fails. Connections are
// then swapped out and joined after connectionsLock is released, because serve takes that lock on
// its way out.
void SimulatedDriver::stop()
{
    if (! running.exchange (false))
        return;
    ::shutdown (listenFd, SHUT_RDWR);
    acceptThread.join();
    ::close (listenFd);
    listenFd = -1;
    ::unlink (path.c_str());

    std::vector<std::unique_ptr<Connection>> ending;
    {
        std::lock_guard<std::mutex> g (connectionsLock);
        for (auto& c : connections)
            if (c->fd >= 0)
                ::shutdown (c->fd, SHUT_RDWR);
        ending.swap (connections);
    }
    for (auto& c : ending)
        c->thread.join();
}

void SimulatedDriver::acceptLoop()
{
    while (running)
    {
        // Wakes now and then so that finished connections are joined also when no new one comes.
        pollfd listening{ listenFd, POLLIN, 0 };
        // A 200 ms timeout, so reapFinished also runs when no client connects.
        const int ready = ::poll (&listening, 1, 200);
        reapFinished();
        if (ready < 0 && errno == EINTR)
            continue;
        // Error flags on the listening socket, as after stop's shutdown, end accepting.
        if (ready < 0 || (listening.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        if (ready == 0)
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            // Transient accept errors are retried; any other error ends the loop.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return;
        }
        // A connection accepted after stop began is closed instead of being added.
        std::lock_guard<std::mutex> g (connectionsLock);
        if (! running)
        {
            ::close (fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The reference is taken before the move. The unique_ptr keeps the Connection at a fixed
        // address while the vector grows, so the thread's &c stays valid until it is reaped.
        Connection& c = *connection;
        connections.push_back (std::move (connection));
        // The thread is assigned while connectionsLock is held. serve marks itself finished under
        // the same lock, so the reaper never joins an unassigned thread.
        c.thread = std::thread ([this, &c] { serve (c); });
    }
}

// Finished connections are moved out under the lock and joined after it is dropped, so a serve
// thread that is still exiting is never blocked by the reaper.
void SimulatedDriver::reapFinished()
{
    std::vector<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> g (connectionsLock);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if ((*it)->finished)
            {
                done.push_back (std::move (*it));
                it = connections.erase (it);
            }
            else
                ++it;
        }
    }
    for (auto& c : done)
        c->thread.join();
}

void SimulatedDriver::serve (Connection& connection)
{
    const int fd = connection.fd;
    bool hung = false;
    for (;;)
    {
        uint8_t header[12];
        if (! readExact (fd, header, sizeof header))
            break;
        const uint32_t code = le32 (header);
        const uint32_t inLength = le32 (header + 4);
        const uint32_t outLength = le32 (header + 8);
        // An oversized length ends the connection without an answer.
        if (inLength > kMaxImage || outLength > kMaxImage)
            break;
        std::vector<uint8_t> record (inLength);
        if (! readExact (fd, record.data(), record.size()))
            break;
        std::vector<uint8_t> image;
        // The image length is bytes 16-19 of the record, and the image follows the record on the
        // socket. A start with a record shorter than 20 bytes reads no image, and handle then
        // refuses it for its size.
        if (code == kProgramStart && record.size() >= 20)
        {
            const uint32_t size = le32 (record, 16);
            if (size > kMaxImage)
                break;
            image.resize (size);
            if (! readExact (fd, image.data(), image.size()))
                break;
        }

        SimRequest entry;
        Outcome outcome;
        {
            // One lock for all connections serialises their requests, and it is the same lock the
            // test-side accessors use.
            std::lock_guard<std::mutex> g (lock);
            outcome = handle (code, record, outLength, image, connection, entry);
        }
        // A hang writes no answer for this request or any later one.
        if (outcome == Outcome::Hang)
        {
            hung = true;
            break;
        }
        // The answer goes out in one piece, as a driver completes a request at once.
        std::vector<uint8_t> answer (8 + outLength);
        const uint32_t success = outcome == Outcome::Succeeded ? 1 : 0;
        std::memcpy (answer.data(), &success, 4);
        std::memcpy (answer.data() + 4, &outLength, 4);
        std::memcpy (answer.data() + 8, record.data(), std::min<size_t> (record.size(), outLength));
        if (! writeExact (fd, answer.data(), answer.size()))
            break;
    }
    // A hung driver answers nothing more, but still notices when the program lets go.
    uint8_t sink[4096];
    // Drains input until the peer closes or an error occurs, so the close is seen before the MIDI
    // ports are released.
    while (hung && ::recv (fd, sink, sizeof sink, 0) > 0)
    {
    }
    {
        std::lock_guard<std::mutex> g (lock);
        // Done under the main lock because the adapters' handle counts are shared with other
        // connections.
        releaseMidi (connection);
    }
    // fd is reset and finished is set under connectionsLock, so stop's shutdown loop skips this
    // connection and the reaper sees it only once it is complete.
    std::lock_guard<std::mutex> g (connectionsLock);
    ::close (fd);
    connection.fd = -1;
    connection.finished = true;
}

// Only Open states lower the adapter's count; Refused and Closed held nothing. With two handles
// open, one disconnect leaves midiHandles at 1 and the port open.
void SimulatedDriver::releaseMidi (Connection& connection)
{
    // Closing a handle closes the ports it held open.
    for (int i = 0; i < kAdapters; ++i)
    {
        if (connection.midi[i] == MidiState::Open)
        {
            Adapter& a = adapters[i];
            a.midi.open = --a.midiHandles > 0;
        }
        connection.midi[i] = MidiState::Closed;
    }
}

bool SimulatedDriver::Adapter::hasMidiPort() const
{
    // Only the Thunderbolt host cards carry a unit's MIDI port.
    const uint32_t link = config.deviceId & 0xFFu;
    return link == 0x14 || link == 0x16;
}

namespace
{
// Marks the entry malformed with its reason and returns false, so callers can return a failed
// result in one line.
bool refuse (SimRequest& entry, const std::string& why)
{
    entry.note = why;
    entry.malformed = true;
    return false;
}

// Control 13 is the Talun's byte bank, one channel per byte; every other control has channel 0 only.
bool channelFits (const SimRequest& entry)
{
    // For example, control 13 channel 200 fits, and control 241 channel 1 does not.
    return entry.control == 13 ? entry.channel <= 255 : entry.channel == 0;
}
} // namespace

// Layout checks that run after the record size has matched kRequests. Control records must hold
// the constants 0x0030 and 0x0033 in bytes 2-5, and a get must carry 4 in bytes 12-15 and zero in
// bytes 16-19. MIDI_OPEN, MIDI_CLOSE and PROGRAM_END get no extra checks here.
bool SimulatedDriver::checkFormat (uint32_t code, const std::vector<uint8_t>& record, SimRequest& entry)
{
    const std::string& name = entry.request;
    if (name == "GET_CONTROL" || name == "SET_CONTROL")
    {
        if (le16 (record, 2) != 0x0030 || le16 (record, 4) != 0x0033)
            return refuse (entry, "bad constants");
        if (code == 0x1D4C40 && (le32 (record, 12) != 4 || le32 (record, 16) != 0))
            return refuse (entry, "a get request needs value size 4 and no value");
    }
    else if (name == "ADAPTER_INFO")
    {
        if (! allZero (record, 4, 16))
            return refuse (entry, "adapter record not zero beyond the adapter");
    }
    else if (name == "MIDI_WRITE")
    {
        // count is at most 2048, so 8 + count never passes the 2056-byte record. For example,
        // count 3 requires bytes 11 to 2055 to be zero.
        const uint32_t count = le32 (record, 4);
        if (count > kMidiCapacity)
            return refuse (entry, "count beyond the data field");
        if (! allZero (record, 8 + count, record.size()))
            return refuse (entry, "data beyond the count");
    }
    else if (name == "MIDI_READ")
    {
        if (le32 (record, 4) != kMidiCapacity || ! allZero (record, 8, record.size()))
            return refuse (entry, "a read takes capacity 2048 and zero data");
    }
    else if (name == "PROGRAM_START")
    {
        // Byte 4 may be 0, 1 or 2. Bytes 20-39 must be zero, so the run token at byte 36 is never
        // supplied by the client.
        if (record[4] > 2)
            return refuse (entry, "bad PROM choice");
        if (! allZero (record, 5, 8) || ! allZero (record, 20, 40))
            return refuse (entry, "reserved bytes not zero");
    }
    return true;
}

// Each path returns through finish, so each request is published exactly once, either as ok or as
// failed. An unknown code is logged by its hex form, such as "0x1d4c40".
SimulatedDriver::Outcome SimulatedDriver::handle (uint32_t code, std::vector<uint8_t>& record, uint32_t outLength,
                                                  const std::vector<uint8_t>& image, Connection& connection, SimRequest& entry)
{
    const KnownRequest* known = nullptr;
    for (const auto& k : kRequests)
        if (k.code == code)
            known = &k;

    char hex[16];
    std::snprintf (hex, sizeof hex, "0x%06x", code);
    entry.request = known != nullptr ? known->name : hex;
    entry.ok = false;

    const auto finish = [this, &entry] (bool ok)
    {
        entry.ok = ok;
        publish (entry);
        return ok ? Outcome::Succeeded : Outcome::Failed;
    };

    if (known == nullptr)
        return finish (refuse (entry, "unknown request"));
    if (record.size() != known->recordSize)
        return finish (refuse (entry, "record of " + std::to_string (record.size()) + " bytes"));
    if (outLength != known->outputSize)
        return finish (refuse (entry, "output of " + std::to_string (outLength) + " bytes"));

    // 20-byte records are the control requests, whose adapter is 16-bit; all other requests take a
    // 32-bit adapter at offset 0. Only SET_CONTROL carries a value, in bytes 16-19.
    const bool controlRequest = known->recordSize == 20;
    entry.adapter = controlRequest ? le16 (record, 0) : le32 (record, 0);
    if (controlRequest)
    {
        entry.control = (int) le16 (record, 6);
        entry.channel = (int) le16 (record, 8);
        entry.value = code == 0x1D8C44 ? le32 (record, 16) : 0;
    }
    // Checked before adapters[] is indexed anywhere below.
    if (entry.adapter >= (uint32_t) kAdapters)
        return finish (refuse (entry, "no such adapter"));
    if (! checkFormat (code, record, entry))
        return finish (false);

    // Runs only on requests that passed the format checks. A fault fails the request with a note,
    // but does not mark it malformed.
    if (const SimFault* f = faulted (entry))
    {
        entry.note = f->hang ? "fault, no answer" : "fault";
        // The driver refused this handle's open: the port stays closed, and the client may still
        // try to use it.
        if (entry.request == "MIDI_OPEN" && adapters[entry.adapter].hasMidiPort() && connection.midi[entry.adapter] == MidiState::Closed)
            connection.midi[entry.adapter] = MidiState::Refused;
        // Published as failed; the returned outcome then tells serve whether to answer at all.
        finish (false);
        return f->hang ? Outcome::Hang : Outcome::Failed;
    }

    Adapter& a = adapters[entry.adapter];
    const std::string name = entry.request;

    if (name == "GET_CONTROL")
    {
        const bool ok = getControl (a, entry);
        // The value goes into bytes 16-19 of the record, which serve echoes back; a failed get
        // writes 0.
        put32 (record, 16, ok ? entry.value : 0);
        return finish (ok);
    }
    if (name == "SET_CONTROL")
        return finish (setControl (a, entry));
    if (name == "ADAPTER_INFO")
    {
        entry.value = a.config.deviceId;
        // The low two bytes of deviceId are written into bytes 4-5 of the echoed record.
        record[4] = (uint8_t) (a.config.deviceId & 0xFF);
        record[5] = (uint8_t) (a.config.deviceId >> 8);
        return finish (true);
    }
    // rfind at position 0 is a prefix test. Whatever is left after it is PROGRAM_START or
    // PROGRAM_END.
    if (name.rfind ("MIDI_", 0) == 0)
        return finish (midiRequest (a, connection, record, entry));
    return finish (programRequest (a, record, image, entry));
}

// Each connection keeps a state per adapter, and the adapter keeps a count of open handles. The
// port reads as open while that count is above zero, so opens on two connections give a count of
// 2.
bool SimulatedDriver::midiRequest (Adapter& a, Connection& connection, std::vector<uint8_t>& record, SimRequest& entry)
{
    const std::string& name = entry.request;
    if (a.config.deviceId == 0)
        return refuse (entry, "no card in that slot");
    if (! a.hasMidiPort())
        return refuse (entry, "the card has no MIDI port");

    MidiState& state = connection.midi[entry.adapter];
    if (name == "MIDI_OPEN")
    {
        if (state == MidiState::Open)
            return refuse (entry, "already open on this handle");
        state = MidiState::Open;
        a.midi.open = ++a.midiHandles > 0;
        return true;
    }
    // In the Refused state every request fails with a note but is not malformed. MIDI_CLOSE
    // returns the handle to Closed so that a later open can succeed.
    if (state != MidiState::Open)
    {
        // After a refused open the client may still try; anything else never opened the port.
        if (state == MidiState::Closed)
            return refuse (entry, "not open on this handle");
        entry.note = "open was refused";
        if (name == "MIDI_CLOSE")
            state = MidiState::Closed;
        return false;
    }
    if (name == "MIDI_CLOSE")
    {
        state = MidiState::Closed;
        a.midi.open = --a.midiHandles > 0;
        return true;
    }
    if (name == "MIDI_WRITE")
    {
        // checkFormat has already limited count to 2048.
        const uint32_t count = le32 (record, 4);
        entry.value = count;
        a.midi.write (record.data() + 8, count);
        return true;
    }
    // A read fills at most 2048 bytes of the data field. A nonzero oversizeCount replaces the
    // count reported in bytes 4-7, while the data bytes stay as read returned them.
    uint32_t count = (uint32_t) a.midi.read (record.data() + 8, kMidiCapacity);
    if (a.midi.oversizeCount != 0)
    {
        count = a.midi.oversizeCount;
        entry.note = "oversize count";
    }
    entry.value = count;
    put32 (record, 4, count);
    return true;
}

// Empty slots and Talun cards are refused. The logged value is bytes 16-19, which is the image
// size for a start.
bool SimulatedDriver::programRequest (Adapter& a, std::vector<uint8_t>& record, const std::vector<uint8_t>& image, SimRequest& entry)
{
    const uint32_t now = tyvoMillis();
    entry.value = le32 (record, 16);
    if (a.config.deviceId == 0 || a.isTalun())
        return refuse (entry, "no card that the driver programs");

    if (entry.request == "PROGRAM_START")
    {
        const uint32_t size = le32 (record, 16);
        // The image must be non-empty and match the announced size, and bytes 8-15 must not both
        // be zero.
        if (size == 0 || image.size() != size || (le32 (record, 8) == 0 && le32 (record, 12) == 0))
            return refuse (entry, "no image");
        if (a.pcie.running())
            return refuse (entry, "a run is already going");
        a.pcie.start (now, pcieTimeline);
        // The low byte counts runs modulo 256, so the third run gets low byte 3. The record is
        // stored after the token is written; it is the record that goes back to the client, and
        // PROGRAM_END must return it byte for byte.
        put32 (record, kRunTokenAt, 0x52554E00u | (++programRuns & 0xFF));
        a.programRecord = record;
        SimImage copy{ entry.adapter, "pcie", record[4], image };
        programmed.push_back (copy);
        // onImage runs with the driver lock held, so calling back into any locked method of this
        // driver from it would block.
        if (onImage)
            onImage (copy);
        return true;
    }

    // An end needs a run in progress. An end after an abort is still accepted, and the log notes
    // it.
    if (! a.pcie.running())
        return refuse (entry, "no run");
    if (record != a.programRecord)
        return refuse (entry, "the end record is not the start record as the driver left it");
    entry.note = a.pcie.wasAborted() ? "after abort" : "";
    a.pcie.end();
    return true;
}

// Controls 246 and 247 answer without a card. 241-244 come from the config, and 13 reads the Talun
// bank. Any other control must be in the config's controls map, or the get is refused.
bool SimulatedDriver::getControl (Adapter& a, SimRequest& entry)
{
    const int control = entry.control;
    const uint32_t now = tyvoMillis();
    if (! channelFits (entry))
        return refuse (entry, "channel " + std::to_string (entry.channel));
    if (control == 246 || control == 247)
    {
        entry.value = control == 246 ? driverVersion : driverDate;
        return true;
    }
    if (a.config.deviceId == 0)
        return refuse (entry, "no card in that slot");

    switch (control)
    {
        case 241: entry.value = a.config.pcb; return true;
        case 242: entry.value = a.config.firmware; return true;
        case 243: entry.value = a.config.firmwareDate; return true;
        case 244: entry.value = a.config.serial; return true;
        // The Talun keeps its PROM selection in its bank, not in MISTAT.
        case 218: entry.value = a.pcie.mistat (now, a.config.prom2Selected && ! a.isTalun()); return true;
        case 13:
            if (! a.isTalun())
                return refuse (entry, "control the card does not have");
            entry.value = a.talun.readByte (entry.channel, now);
            return true;
        default: break;
    }
    const auto it = a.config.controls.find ((uint16_t) control);
    if (it == a.config.controls.end())
        return refuse (entry, "control the card does not have");
    entry.value = it->second;
    return true;
}

// Unlike a get, every set needs a card in the slot. Talun writes go through the card model, whose
// refusals become malformed requests here. A generic set changes only controls that already exist
// in the map.
bool SimulatedDriver::setControl (Adapter& a, SimRequest& entry)
{
    if (a.config.deviceId == 0)
        return refuse (entry, "no card in that slot");
    const uint32_t now = tyvoMillis();
    if (! channelFits (entry))
        return refuse (entry, "channel " + std::to_string (entry.channel));

    SimTalunCard::Outcome outcome;
    switch (entry.control)
    {
        case 239:
            if (a.isTalun())
                return refuse (entry, "control the card does not have");
            // The only value accepted is 16.
            if (entry.value != 16)
                return refuse (entry, "MISCTL takes only PGM_ABORT");
            a.pcie.abort();
            entry.note = "PGM_ABORT";
            return true;
        case 13:
            if (! a.isTalun())
                return refuse (entry, "control the card does not have");
            if (entry.value > 0xFF)
                return refuse (entry, "a bank byte above 255");
            outcome = a.talun.writeByte (entry.channel, (uint8_t) entry.value, now, talunBehaviour);
            break;
        case 158:
        {
            if (! a.isTalun())
                return refuse (entry, "control the card does not have");
            // After each command, an image the card has finished is taken at once, with the PROM
            // choice the card reports, and recorded like a PCIe image.
            outcome = a.talun.command (entry.value, now, talunBehaviour);
            SimImage copy{ entry.adapter, "talun", 0, {} };
            if (a.talun.takeFinishedImage (copy.bytes, copy.prom))
            {
                programmed.push_back (copy);
                if (onImage)
                    onImage (copy);
            }
            break;
        }
        default:
        {
            auto it = a.config.controls.find ((uint16_t) entry.control);
            if (it == a.config.controls.end())
                return refuse (entry, "control the card does not have");
            it->second = entry.value;
            return true;
        }
    }
    if (outcome.malformed)
        return refuse (entry, outcome.note);
    entry.note = outcome.note;
    return true;
}

// The request name must match, and a negative adapter, control or channel in a fault matches
// anything. seen counts only the matching requests checked so far, and the first fault that fires
// is returned. For example, occurrence 2 and count 1 fire on the second matching request only, and
// a negative count never stops.
const SimFault* SimulatedDriver::faulted (const SimRequest& r)
{
    for (auto& f : faults)
    {
        if (f.request != r.request || (f.adapter >= 0 && (uint32_t) f.adapter != r.adapter) || (f.control >= 0 && f.control != r.control) ||
            (f.channel >= 0 && f.channel != r.channel))
            continue;
        ++f.seen;
        if (f.seen >= f.occurrence && (f.count < 0 || f.seen < f.occurrence + f.count))
            return &f;
    }
    return nullptr;
}

// Each entry is logged, malformed ones are also kept apart, and onRequest runs with the driver
// lock held.
void SimulatedDriver::publish (const SimRequest& entry)
{
    log.push_back (entry);
    if (entry.malformed)
        malformed.push_back (entry);
    if (onRequest)
        onRequest (entry);
}

void SimulatedDriver::setDriverVersion (uint32_t value)
{
    std::lock_guard<std::mutex> g (lock);
    driverVersion = value;
}

void SimulatedDriver::setDriverDate (uint32_t packedDate)
{
    std::lock_guard<std::mutex> g (lock);
    driverDate = packedDate;
}

// Replaces the config and resets the PCIe run, the stored start record and the Talun card, then
// loads the card from the new config.
void SimulatedDriver::setAdapter (int adapter, const SimAdapterConfig& config)
{
    std::lock_guard<std::mutex> g (lock);
    Adapter& a = adapters[adapter];
    a.config = config;
    a.pcie = SimPcieCard();
    a.programRecord.clear();
    a.talun = SimTalunCard();
    a.talun.load (config);
}

void SimulatedDriver::setPcieTimeline (const SimPcieTimeline& timeline)
{
    std::lock_guard<std::mutex> g (lock);
    pcieTimeline = timeline;
}

void SimulatedDriver::setTalunBehaviour (const SimTalunBehaviour& behaviour)
{
    std::lock_guard<std::mutex> g (lock);
    talunBehaviour = behaviour;
}

void SimulatedDriver::addFault (const SimFault& fault)
{
    std::lock_guard<std::mutex> g (lock);
    faults.push_back (fault);
    // seen restarts at 0, so occurrences are counted from the moment the fault is added.
    faults.back().seen = 0;
}

void SimulatedDriver::clearFaults()
{
    std::lock_guard<std::mutex> g (lock);
    faults.clear();
}

void SimulatedDriver::setMidiOversizeCount (int adapter, uint32_t count)
{
    std::lock_guard<std::mutex> g (lock);
    // Stays in force until it is set back to 0.
    adapters[adapter].midi.oversizeCount = count;
}

void SimulatedDriver::attachMidiPeer (int adapter, std::shared_ptr<SimMidiPeer> peer)
{
    std::lock_guard<std::mutex> g (lock);
    adapters[adapter].midi.peer = std::move (peer);
}

void SimulatedDriver::pushMidiToHost (int adapter, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g (lock);
    auto& q = adapters[adapter].midi.toHost;
    q.insert (q.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> SimulatedDriver::takeMidiFromHost (int adapter)
{
    std::lock_guard<std::mutex> g (lock);
    std::vector<uint8_t> out;
    // The swap empties the adapter's queue and returns its contents.
    out.swap (adapters[adapter].midi.fromHost);
    return out;
}

std::vector<SimRequest> SimulatedDriver::requests()
{
    std::lock_guard<std::mutex> g (lock);
    // Returns a copy, so the caller can use it without holding the lock.
    return log;
}

void SimulatedDriver::clearRequests()
{
    std::lock_guard<std::mutex> g (lock);
    log.clear();
}

std::vector<SimRequest> SimulatedDriver::malformedRequests()
{
    std::lock_guard<std::mutex> g (lock);
    return malformed;
}

void SimulatedDriver::clearMalformed()
{
    std::lock_guard<std::mutex> g (lock);
    malformed.clear();
}

void SimulatedDriver::setTalunByte (int adapter, int index, uint8_t value)
{
    std::lock_guard<std::mutex> g (lock);
    adapters[adapter].talun.setByte (index, value);
}

std::vector<SimImage> SimulatedDriver::images()
{
    std::lock_guard<std::mutex> g (lock);
    return programmed;
}

void SimulatedDriver::clearImages()
{
    std::lock_guard<std::mutex> g (lock);
    programmed.clear();
}

uint8_t SimulatedDriver::talunByte (int adapter, int index)
{
    std::lock_guard<std::mutex> g (lock);
    // Goes through readByte with the current time, so the result matches what the program would
    // read at this moment.
    return adapters[adapter].talun.readByte (index, tyvoMillis());
}

uint32_t SimulatedDriver::talunStoredSerial (int adapter)
{
    std::lock_guard<std::mutex> g (lock);
    return adapters[adapter].talun.storedSerial();
}

// Counts connections still being served.
int SimulatedDriver::connectionCount()
{
    std::lock_guard<std::mutex> g (connectionsLock);
    int open = 0;
    for (const auto& c : connections)
        open += c->finished ? 0 : 1;
    return open;
}

// Also counts finished connections that the accept loop has not yet joined.
int SimulatedDriver::threadCount()
{
    std::lock_guard<std::mutex> g (connectionsLock);
    return (int) connections.size();
}

bool SimulatedDriver::midiOpen (int adapter)
{
    std::lock_guard<std::mutex> g (lock);
    return adapters[adapter].midi.open;
}
} // namespace sim
