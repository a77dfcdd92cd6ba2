/*
 * Simulates a unit on the wire. receive frames bytes per port between F0 and F7, and handle
 * decodes and logs each message, stores writes, answers reads and passes commands and blocks to
 * the programmer. Every answer becomes one or more timed segments in outbox, which transmit drains
 * as they fall due. One recursive mutex guards all state, so engines called under it from handle
 * or transmit can call back into poke, report and the other public methods. The fault settings
 * decide whether replies are delayed, altered, split, given other identity bytes or withheld.
 */
#include "sim/unit/SimUnit.h"

#include <algorithm>

#include "platform/clock/MillisecondClock.h"
#include "sim/unit/UnitRegisterMap.h"
#include "sim/unit/UnitProfiles.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace sim
{
namespace
{
const uint8_t kIdentity[3] = { 0x00, 0x01, 0x54 };
const uint8_t kForeignIdentity[3] = { 0x00, 0x20, 0x33 };
// Longer than any message the protocol has: such input is line noise.
constexpr size_t kLongestMessage = 4096;
} // namespace

SimUnit::SimUnit() : programmer (std::make_shared<UnitProgrammingEngine>()) {}

SimUnit::SimUnit (const UnitProfile& profile) : SimUnit()
{
    load (profile);
}

void SimUnit::load (const UnitProfile& profile)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    fillRegisters (profile, registers);
    hiddenStatus = profile.moduleBankFlags;
    moduleStatusShown = false;
}

// Spends one use of a fault counter: 0 has none left, a negative counter never runs out, and a
// positive one counts down. With answeredReads at 2, the first two reads are answered and every
// later one is dropped.
bool SimUnit::takeOne (int& counter)
{
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

void SimUnit::receive (const uint8_t* data, size_t length, Port port)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! connected)
        return;
    // Each port frames its messages separately, so bytes arriving on both ports cannot mix into
    // one message.
    Assembly& in = incoming[port == Port::Module ? 1 : 0];
    for (size_t i = 0; i < length; ++i)
    {
        const uint8_t b = data[i];
        // A start byte always begins a fresh message, dropping any half-built one.
        if (b == 0xF0)
        {
            in.bytes.assign (1, b);
            in.inMessage = true;
            continue;
        }
        if (! in.inMessage)
            continue;
        in.bytes.push_back (b);
        if (b == 0xF7)
        {
            in.inMessage = false;
            handle (in.bytes, port);
            in.bytes.clear();
        }
        else if (in.bytes.size() > kLongestMessage)
        {
            // An overlong message is dropped, and the bytes up to the next F0 are ignored.
            in.inMessage = false;
            in.bytes.clear();
        }
    }
}

void SimUnit::handle (const std::vector<uint8_t>& raw, Port port)
{
    WireMessage m = decodeWire (raw);
    m.modulePort = port == Port::Module;
    log.push_back (m);
    // Routing comes before the message acts, so register 9 already belongs to the target this port
    // reaches.
    if (programmer != nullptr)
        programmer->route (*this, port);
    switch (m.kind)
    {
        case WireMessage::Kind::Write:
            // Register numbers wrap at 8192, so a long-form write to 8192 lands on register 0.
            registers[m.reg % kRegisterCount] = m.value;
            if (programmer != nullptr)
            {
                programmer->route (*this, port);
                programmer->registerWritten (*this, m.reg % kRegisterCount, m.value);
            }
            break;
        case WireMessage::Kind::Read: answerRead (m); break;
        case WireMessage::Kind::Special:
            if (m.checkValid && programmer != nullptr)
                programmer->command (*this, m.command, port);
            break;
        case WireMessage::Kind::Block:
            if (programmer != nullptr)
                programmer->block (*this, m.data, port);
            break;
        case WireMessage::Kind::Reply:
        case WireMessage::Kind::Malformed:
        case WireMessage::Kind::Unknown: break;
    }
}

void SimUnit::answerRead (const WireMessage& m)
{
    if (faults.silent || ! takeOne (faults.answeredReads))
        return;
    uint16_t first = m.reg;
    if (takeOne (faults.misdirectedReplies))
        ++first;
    // A read asks for count plus one registers, and those past the end read as 0. For example,
    // register 8190 with count 3 returns 8190, 8191, 0 and 0.
    std::vector<uint8_t> values ((size_t) m.count + 1);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const size_t reg = (size_t) first + i;
        values[i] = reg < (size_t) kRegisterCount ? registers[reg] : 0;
    }
    // A reply takes the form of its request unless the short header cannot say it.
    const bool shortFits = first < 512 && (first & 0xE0) != 0xE0 && m.count <= 0xFF;
    // The short header has one page bit, an 8-bit count, and a low byte whose top three bits share
    // the long-form marker's place. So a first register of 512 or more, a low byte of E0 or more,
    // or a count over 255 needs the long form.
    queueReply (first, values, m.longForm || ! shortFits, lateness (m));
}

uint32_t SimUnit::lateness (const WireMessage& read)
{
    // The module is the target of a read on its own port, or on the unit's while routed to it.
    const bool module = read.modulePort || moduleStatusShown;
    const UnitFaults::LateRead& late = module ? faults.moduleLateRead : faults.lateRead;
    // Only reads starting exactly at late.reg are counted. With nth at 2, the second such read is
    // late and all others answer on time.
    if (late.nth == 0 || read.reg != late.reg)
        return 0;
    // Held back so far ahead that only releaseLateOutput lets it go, with 32-bit times still comparing.
    constexpr uint32_t kHeldMs = 0x40000000;
    return ++lateReadsSeen[module ? 1 : 0] == late.nth ? (late.held ? kHeldMs : late.delayMs) : 0;
}

void SimUnit::queueReply (uint16_t first, const std::vector<uint8_t>& values, bool longHeader, uint32_t extraDelayMs)
{
    // A reply is built whole first, and any malform and split are then applied to its bytes.
    std::vector<uint8_t> reply = encodeReply (first, values, longHeader, faults.foreignIdentity ? kForeignIdentity : kIdentity);
    if (faults.malform != UnitFaults::Malform::None && takeOne (faults.malformedReplies))
    {
        // NoEnd drops the final F7, ExtraByte puts a zero just before it, and MissingByte removes
        // the byte just before it.
        switch (faults.malform)
        {
            case UnitFaults::Malform::NoEnd: reply.pop_back(); break;
            case UnitFaults::Malform::ExtraByte: reply.insert (reply.end() - 1, 0x00); break;
            case UnitFaults::Malform::MissingByte: reply.erase (reply.end() - 2); break;
            case UnitFaults::Malform::None: break;
        }
    }

    const uint32_t due = tyvoMillis() + faults.replyDelayMs + extraDelayMs;
    // Garbage shares the reply's due time and is queued first, so it reaches the host ahead of the
    // reply.
    if (! faults.garbage.empty())
        outbox.push_back ({ due, faults.garbage });
    // Both halves fall due together; transmit ends a call after each finished segment, so they
    // leave in separate reads.
    if (faults.splitReplies && reply.size() > 1)
    {
        const auto middle = reply.begin() + (std::ptrdiff_t) (reply.size() / 2);
        outbox.push_back ({ due, std::vector<uint8_t> (reply.begin(), middle) });
        outbox.push_back ({ due, std::vector<uint8_t> (middle, reply.end()) });
    }
    else
        outbox.push_back ({ due, std::move (reply) });
}

void SimUnit::releaseLateOutput()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    const uint32_t now = tyvoMillis();
    // Only segments still in the future are pulled to now, and queue order is kept, so a held
    // answer leaves before anything queued after it.
    for (Segment& s : outbox)
        if ((int32_t) (now - s.dueAt) < 0)
            s.dueAt = now;
}

size_t SimUnit::transmit (uint8_t* destination, size_t maximum)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // Ticking here lets the engines' timed work run and queue output each time the host polls.
    if (programmer != nullptr)
        programmer->tick (*this);
    if (outbox.empty() || maximum == 0)
        return 0;
    const uint32_t now = tyvoMillis();
    size_t n = 0;
    // Garbage and an unsplit reply leave together; a split point ends the read. What is not due yet
    // is passed over: a late answer holds nothing else back.
    for (auto s = outbox.begin(); s != outbox.end() && n < maximum;)
    {
        if ((int32_t) (now - s->dueAt) < 0)
        {
            ++s;
            continue;
        }
        // Copies as much of the segment as fits. With maximum 4 and a 10-byte segment, 4 bytes are
        // copied, sent becomes 4 and the loop stops; the next call resumes at byte 4.
        const size_t take = std::min (maximum - n, s->bytes.size() - s->sent);
        std::copy_n (s->bytes.begin() + (std::ptrdiff_t) s->sent, take, destination + n);
        n += take;
        s->sent += take;
        if (s->sent < s->bytes.size())
            break;
        s = outbox.erase (s);
        // With split replies, each finished segment ends the call, so garbage, first half and
        // second half each take their own transmit.
        if (faults.splitReplies)
            break;
    }
    return n;
}

bool SimUnit::hasPendingOutput()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (programmer != nullptr)
        programmer->tick (*this);
    return ! outbox.empty();
}

uint8_t SimUnit::registerValue (int reg)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return registers[reg % kRegisterCount];
}

void SimUnit::setRegisterLocked (int reg, uint8_t value)
{
    // Only a real change of register 9 is pushed; writing the same value queues nothing. The
    // caller must already have reduced reg into range.
    const bool changed = registers[reg] != value;
    registers[reg] = value;
    if (reg == kRegStatus && changed)
        queueReply (kRegStatus, { value }, false);
}

void SimUnit::setRegister (int reg, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    setRegisterLocked (reg % kRegisterCount, value);
}

void SimUnit::poke (int reg, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // Unlike setRegister, this never pushes a reply, even for register 9.
    registers[reg % kRegisterCount] = value;
}

void SimUnit::showStatusOf (bool module)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (module == moduleStatusShown)
        return;
    // The swap exchanges the shown and kept-aside values. The early return stops a repeated call
    // from swapping them back.
    std::swap (registers[kRegStatus], hiddenStatus);
    moduleStatusShown = module;
}

uint8_t SimUnit::statusOf (bool module)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return module == moduleStatusShown ? registers[kRegStatus] : hiddenStatus;
}

void SimUnit::report (int reg)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    const uint16_t r = (uint16_t) (reg % kRegisterCount);
    queueReply (r, { registers[r] }, false);
}

void SimUnit::sendValues (uint16_t first, const std::vector<uint8_t>& values, uint32_t delayMs)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // The extra delay rides on replyDelayMs for this one reply and is then restored, so it adds to
    // any configured reply delay.
    const uint32_t saved = faults.replyDelayMs;
    faults.replyDelayMs += delayMs;
    // A size up to 256 means count, which is size minus one, fits the short header's 8 bits.
    const bool shortFits = first < 512 && (first & 0xE0) != 0xE0 && values.size() <= 256;
    queueReply (first, values, ! shortFits);
    faults.replyDelayMs = saved;
}

void SimUnit::disconnect()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // Only input is cut off: receive ignores bytes from now on, while outbox still drains through
    // transmit.
    connected = false;
}

bool SimUnit::isConnected()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return connected;
}

void SimUnit::refuse (const std::string& why)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    refused.push_back (why);
}

std::vector<std::string> SimUnit::refusals()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    std::vector<std::string> out;
    // Refusals taken from the log come first and engine refusals after, so the list is not in
    // arrival order across the two. clearLog empties only the first kind.
    for (const auto& m : log)
        if (m.kind == WireMessage::Kind::Malformed || m.kind == WireMessage::Kind::Unknown ||
            (m.kind == WireMessage::Kind::Special && ! m.checkValid))
            out.push_back (m.describe());
    out.insert (out.end(), refused.begin(), refused.end());
    return out;
}

std::shared_ptr<UnitProgrammingEngine> SimUnit::programming()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // The cast gives nullptr when setProgrammer put in some other kind of programmer.
    return std::dynamic_pointer_cast<UnitProgrammingEngine> (programmer);
}

void SimUnit::setFaults (const UnitFaults& f)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    faults = f;
}

void SimUnit::setProgrammer (std::shared_ptr<UnitProgrammer> p)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    // A null programmer is accepted, since every caller checks for it; messages are then only
    // logged, writes stored and reads answered.
    programmer = std::move (p);
}

std::vector<WireMessage> SimUnit::receivedMessages()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return log;
}

std::vector<std::string> SimUnit::receivedLog()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    std::vector<std::string> out;
    for (const auto& m : log)
        out.push_back (m.describe());
    return out;
}

void SimUnit::clearLog()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    log.clear();
}
} // namespace sim
