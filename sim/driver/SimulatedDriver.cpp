#include "sim/driver/SimulatedDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "device/MillisecondClock.h"

namespace sim
{
namespace
{
struct KnownRequest
{
    uint32_t code;
    const char* name;
    size_t recordSize;
};

// The driver's request codes, as the driver knows them.
constexpr KnownRequest kRequests[] = {
    { 0x1D4C40, "GET_CONTROL", 20 },  { 0x1D8C44, "SET_CONTROL", 20 }, { 0x1D8FCC, "ADAPTER_INFO", 16 },
    { 0x1D4C80, "MIDI_OPEN", 4 },     { 0x1D4C84, "MIDI_CLOSE", 4 },   { 0x1D4C88, "MIDI_READ", 2056 },
    { 0x1D8C8C, "MIDI_WRITE", 2056 }, { 0x1D8FD8, "PROGRAM_START", 40 }, { 0x1D8FDC, "PROGRAM_END", 40 },
};
constexpr uint32_t kProgramStart = 0x1D8FD8;
constexpr uint32_t kMaxImage = 64u << 20;
constexpr uint32_t kMidiCapacity = 2048;

uint32_t le16 (const std::vector<uint8_t>& b, size_t at) { return (uint32_t) b[at] | (uint32_t) b[at + 1] << 8; }
uint32_t le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
uint32_t le32 (const std::vector<uint8_t>& b, size_t at) { return le32 (b.data() + at); }
void put32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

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

bool allZero (const std::vector<uint8_t>& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}
} // namespace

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
    if (! note.empty())
        s += " (" + note + ")";
    return s;
}

SimulatedDriver::SimulatedDriver (std::string folderPath, int deviceNumber)
    : folder (std::move (folderPath)), path (folder + "/TDMixer" + std::to_string (deviceNumber))
{
}

SimulatedDriver::~SimulatedDriver() { stop(); }

bool SimulatedDriver::start()
{
    if (running)
        return true;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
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

void SimulatedDriver::stop()
{
    if (! running.exchange (false))
        return;
    ::shutdown (listenFd, SHUT_RDWR);
    acceptThread.join();
    ::close (listenFd);
    listenFd = -1;
    ::unlink (path.c_str());

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g (connectionsLock);
        for (int fd : clientFds)
            ::shutdown (fd, SHUT_RDWR);
        threads.swap (clientThreads);
    }
    for (auto& t : threads)
        t.join();
    clientFds.clear();
}

void SimulatedDriver::acceptLoop()
{
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR && running)
                continue;
            return;
        }
        std::lock_guard<std::mutex> g (connectionsLock);
        if (! running)
        {
            ::close (fd);
            return;
        }
        clientFds.push_back (fd);
        clientThreads.emplace_back ([this, fd] { serve (fd); });
    }
}

void SimulatedDriver::serve (int fd)
{
    for (;;)
    {
        uint8_t header[12];
        if (! readExact (fd, header, sizeof header))
            break;
        const uint32_t code = le32 (header);
        const uint32_t inLength = le32 (header + 4);
        const uint32_t outLength = le32 (header + 8);
        if (inLength > kMaxImage || outLength > kMaxImage)
            break;
        std::vector<uint8_t> record (inLength);
        if (! readExact (fd, record.data(), record.size()))
            break;
        std::vector<uint8_t> image;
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
        bool ok;
        {
            std::lock_guard<std::mutex> g (lock);
            ok = handle (code, record, image, entry);
        }
        record.resize (outLength);

        uint8_t answer[8];
        const uint32_t success = ok ? 1 : 0;
        std::memcpy (answer, &success, 4);
        std::memcpy (answer + 4, &outLength, 4);
        if (! writeExact (fd, answer, sizeof answer) || ! writeExact (fd, record.data(), record.size()))
            break;
    }
    std::lock_guard<std::mutex> g (connectionsLock);
    for (auto it = clientFds.begin(); it != clientFds.end(); ++it)
        if (*it == fd)
        {
            clientFds.erase (it);
            break;
        }
    ::close (fd);
}

bool SimulatedDriver::handle (uint32_t code, std::vector<uint8_t>& record, const std::vector<uint8_t>& image, SimRequest& entry)
{
    const KnownRequest* known = nullptr;
    for (const auto& k : kRequests)
        if (k.code == code)
            known = &k;

    char hex[16];
    std::snprintf (hex, sizeof hex, "0x%06x", code);
    entry.request = known != nullptr ? known->name : hex;
    entry.ok = false;

    if (known == nullptr)
    {
        entry.note = "unknown request";
        publish (entry);
        return false;
    }
    if (record.size() != known->recordSize)
    {
        entry.note = "record of " + std::to_string (record.size()) + " bytes";
        publish (entry);
        return false;
    }

    const bool controlRequest = known->recordSize == 20;
    entry.adapter = controlRequest ? le16 (record, 0) : le32 (record, 0);
    if (controlRequest)
    {
        entry.control = (int) le16 (record, 6);
        entry.channel = (int) le16 (record, 8);
        entry.value = code == 0x1D8C44 ? le32 (record, 16) : 0;
        if (le16 (record, 2) != 0x0030 || le16 (record, 4) != 0x0033)
            entry.note = "bad constants";
    }
    if (entry.adapter >= (uint32_t) kAdapters)
    {
        entry.note = "no such adapter";
        publish (entry);
        return false;
    }
    if (faulted (entry))
    {
        entry.note = "fault";
        publish (entry);
        return false;
    }

    Adapter& a = adapters[entry.adapter];
    const uint32_t now = tyvoMillis();
    bool ok = false;
    const std::string name = entry.request;

    if (name == "GET_CONTROL")
    {
        ok = getControl (a, entry);
        put32 (record, 16, ok ? entry.value : 0);
    }
    else if (name == "SET_CONTROL")
        ok = setControl (a, entry);
    else if (name == "ADAPTER_INFO")
    {
        entry.value = a.config.deviceId;
        record[4] = (uint8_t) (a.config.deviceId & 0xFF);
        record[5] = (uint8_t) (a.config.deviceId >> 8);
        ok = true;
    }
    else if (name == "MIDI_OPEN" || name == "MIDI_CLOSE")
    {
        ok = a.config.deviceId != 0;
        if (ok)
            a.midi.open = name == "MIDI_OPEN";
    }
    else if (name == "MIDI_WRITE")
    {
        const uint32_t count = le32 (record, 4);
        entry.value = count;
        ok = a.midi.open && count <= kMidiCapacity;
        if (ok)
            a.midi.write (record.data() + 8, count);
    }
    else if (name == "MIDI_READ")
    {
        ok = a.midi.open;
        std::memset (record.data() + 8, 0, kMidiCapacity);
        uint32_t count = 0;
        if (ok)
        {
            const uint32_t capacity = std::min (le32 (record, 4), kMidiCapacity);
            count = (uint32_t) a.midi.read (record.data() + 8, capacity);
            if (a.midi.oversizeCount != 0)
            {
                count = a.midi.oversizeCount;
                entry.note = "oversize count";
            }
        }
        entry.value = count;
        put32 (record, 4, count);
    }
    else if (name == "PROGRAM_START")
    {
        const uint8_t prom = record[4];
        const uint32_t size = le32 (record, 16);
        entry.value = size;
        if (a.config.deviceId == 0 || a.isTalun())
            entry.note = "no card that the driver programs";
        else if (prom > 2)
            entry.note = "bad PROM choice";
        else if (size == 0 || image.size() != size)
            entry.note = "bad image size";
        else if (! allZero (record, 5, 8) || ! allZero (record, 20, 40))
            entry.note = "reserved bytes not zero";
        else if (a.pcie.running())
            entry.note = "a run is already going";
        else
        {
            a.pcie.start (now, pcieTimeline);
            SimImage copy { entry.adapter, "pcie", prom, image };
            programmed.push_back (copy);
            if (onImage)
                onImage (copy);
            ok = true;
        }
    }
    else if (name == "PROGRAM_END")
    {
        entry.value = le32 (record, 16);
        ok = a.pcie.running();
        if (ok)
            entry.note = a.pcie.wasAborted() ? "after abort" : "";
        else
            entry.note = "no run";
        a.pcie.end();
    }

    entry.ok = ok;
    publish (entry);
    return ok;
}

bool SimulatedDriver::getControl (Adapter& a, SimRequest& entry)
{
    const int control = entry.control;
    const uint32_t now = tyvoMillis();
    if (control == 246 || control == 247)
    {
        entry.value = control == 246 ? driverVersion : driverDate;
        return true;
    }
    if (a.config.deviceId == 0)
        return false;

    switch (control)
    {
        case 241: entry.value = a.config.pcb; return true;
        case 242: entry.value = a.config.firmware; return true;
        case 243: entry.value = a.config.firmwareDate; return true;
        case 244: entry.value = a.config.serial; return true;
        case 218: entry.value = a.pcie.mistat (now, a.config.prom2Selected); return true;
        case 13:
            if (! a.isTalun() || entry.channel > 255)
                return false;
            entry.value = a.talun.readByte (entry.channel, now);
            return true;
        default: break;
    }
    const auto it = a.config.controls.find ((uint16_t) control);
    if (it == a.config.controls.end())
    {
        entry.note = "unknown control";
        return false;
    }
    entry.value = it->second;
    return true;
}

bool SimulatedDriver::setControl (Adapter& a, SimRequest& entry)
{
    if (a.config.deviceId == 0)
        return false;
    const uint32_t now = tyvoMillis();
    switch (entry.control)
    {
        case 239:
            if (entry.value == 16)
            {
                a.pcie.abort();
                entry.note = "PGM_ABORT";
            }
            return true;
        case 13:
            if (! a.isTalun() || entry.channel > 255)
                return false;
            a.talun.writeByte (entry.channel, (uint8_t) entry.value, talunBehaviour);
            return true;
        case 158:
        {
            if (! a.isTalun())
                return false;
            entry.note = a.talun.command (entry.value, now, talunBehaviour);
            SimImage copy { entry.adapter, "talun", 0, {} };
            if (a.talun.takeFinishedImage (copy.bytes, copy.prom))
            {
                programmed.push_back (copy);
                if (onImage)
                    onImage (copy);
            }
            return true;
        }
        default:
            a.config.controls[(uint16_t) entry.control] = entry.value;
            return true;
    }
}

bool SimulatedDriver::faulted (const SimRequest& r)
{
    for (auto& f : faults)
    {
        if (f.request != r.request || (f.adapter >= 0 && (uint32_t) f.adapter != r.adapter)
            || (f.control >= 0 && f.control != r.control) || (f.channel >= 0 && f.channel != r.channel))
            continue;
        ++f.seen;
        if (f.seen >= f.occurrence && (f.count < 0 || f.seen < f.occurrence + f.count))
            return true;
    }
    return false;
}

void SimulatedDriver::publish (const SimRequest& entry)
{
    log.push_back (entry);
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

void SimulatedDriver::setAdapter (int adapter, const SimAdapterConfig& config)
{
    std::lock_guard<std::mutex> g (lock);
    Adapter& a = adapters[adapter];
    a.config = config;
    a.pcie = SimPcieCard();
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
    out.swap (adapters[adapter].midi.fromHost);
    return out;
}

std::vector<SimRequest> SimulatedDriver::requests()
{
    std::lock_guard<std::mutex> g (lock);
    return log;
}

void SimulatedDriver::clearRequests()
{
    std::lock_guard<std::mutex> g (lock);
    log.clear();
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
    return adapters[adapter].talun.readByte (index, tyvoMillis());
}

uint32_t SimulatedDriver::talunStoredSerial (int adapter)
{
    std::lock_guard<std::mutex> g (lock);
    return adapters[adapter].talun.storedSerial();
}

int SimulatedDriver::connectionCount()
{
    std::lock_guard<std::mutex> g (connectionsLock);
    return (int) clientFds.size();
}

bool SimulatedDriver::midiOpen (int adapter)
{
    std::lock_guard<std::mutex> g (lock);
    return adapters[adapter].midi.open;
}
} // namespace sim
