/*
 * Keeps a mirror of a SysEx unit's registers and talks to the unit through a transport. Requests
 * are built as short, long or block messages and written out. PollService reads incoming bytes
 * into a queue, and ExtractMessage cuts them into messages that run from a start byte to an end
 * byte. ParseReply then stores each register reply in the mirror, the verify buffer or a caller's
 * fresh-read buffer. Each register reply raises m_nResponseCount, and AwaitReply polls until that
 * count rises or the reply limit passes. m_bBusy keeps the two blocking reads from nesting. The
 * state set through SetState decides whether reads wait, where verify data goes, and whether
 * silence ends a poll.
 */
#include "device/sysex/CSysExRegisters.h"

#include <algorithm>
#include <cstring>

#include "device/DeviceIds.h"
#include "device/ProcessGlobals.h"
#include "device/sysex/SysExMessages.h"
#include "device/sysex/UnansweredReads.h"
#include "device/sysex/UnitRegisters.h"
#include "device/transport/CMidiInterface.h"
#include "platform/clock/MillisecondClock.h"

CSysExRegisters::CSysExRegisters()
{
    // ParseReply accepts only replies whose identity bytes match this copy.
    std::memcpy (m_aIdentity, sysex::kIdentity, sizeof (m_aIdentity));
    m_InputFifo.Allocate (kInputQueueSize);
    // Both timers start at construction, so the silence check and request timing have a base
    // before any traffic.
    m_nActivityTime = tyvoMillis();
    m_nRequestTime = tyvoMillis();
}

CSysExRegisters::~CSysExRegisters()
{
    // The transport is only forgotten here, not deleted.
    m_pTransport = nullptr;
}

void CSysExRegisters::SetState (uint8_t state)
{
    m_nState = state;
    // Every change of state restarts the silence timer.
    m_nActivityTime = tyvoMillis();
}

bool CSysExRegisters::IsOrelle() const
{
    return m_aRegisters[1] == ORELLE16_DEVICE_ID || m_aRegisters[1] == ORELLE8_DEVICE_ID;
}

bool CSysExRegisters::IsVanto() const
{
    return m_aRegisters[1] == VANTO_DEVICE_ID;
}
bool CSysExRegisters::IsOrelleMode() const
{
    // An Orelle counts as Orelle mode unless register 6 names Quenda; in that case IsQuendaMode is
    // true instead.
    return IsOrelle() && m_aRegisters[6] != QUENDA_DEVICE_ID;
}

bool CSysExRegisters::IsQuendaMode() const
{
    return m_aRegisters[1] == QUENDA_DEVICE_ID || (IsOrelle() && m_aRegisters[6] == QUENDA_DEVICE_ID);
}

bool CSysExRegisters::Send (const uint8_t* message, int length)
{
    // A closed transport is not started here; only PollService tries to start it.
    if (m_pTransport == nullptr || ! m_pTransport->IsOpen (m_nConnection))
        return false;
    return m_pTransport->Write (m_nConnection, message, length);
}

bool CSysExRegisters::SendShortMessage (uint8_t command, uint8_t address, uint8_t data, uint8_t page)
{
    uint8_t message[sysex::kShortLength];
    return Send (message, sysex::buildShort (message, command, address, data, page));
}

bool CSysExRegisters::SendRead (uint16_t first, uint16_t last)
{
    // The count sent is one less than the number of registers: first 10 and last 15 send 5, and
    // the reply brings 5 + 1 = 6 values.
    const uint16_t count = (uint16_t) (last - first);
    // In the short form, registers from 256 up are sent as their low byte on page 1. For example,
    // register 300 goes as address 44 on page 1.
    if (first < 256 || ! m_bLongAddressing)
        return SendShortMessage (sysex::kCommandRead, (uint8_t) (first & 0xFF), (uint8_t) count, first >= 256 ? 1 : 0);
    uint8_t message[sysex::kLongReadLength];
    return Send (message, sysex::buildLongRead (message, first, count));
}

bool CSysExRegisters::ReadRegistersNoWait (uint16_t first, uint16_t last)
{
    // Only the request time is recorded; the reply arrives through later polls.
    m_nRequestTime = tyvoMillis();
    return SendRead (first, last);
}

bool CSysExRegisters::SetRegister (uint16_t reg, uint8_t value)
{
    // The mirror takes the value before the unit confirms it. The write is sent even when reg lies
    // outside the mirror.
    if (reg < kRegisterCount)
        m_aRegisters[reg] = value;
    return WriteRegister (reg, value);
}

bool CSysExRegisters::WriteRegister (uint16_t reg, uint8_t value)
{
    if (reg < 256 || ! m_bLongAddressing)
        return SendShortMessage (sysex::kCommandWrite, (uint8_t) (reg & 0xFF), value, reg >= 256 ? 1 : 0);
    uint8_t message[sysex::kLongWriteLength];
    return Send (message, sysex::buildLongWrite (message, reg, value));
}

bool CSysExRegisters::SendCommand (uint8_t command)
{
    uint8_t message[sysex::kShortLength];
    return Send (message, sysex::buildSpecialCommand (message, command));
}

uint8_t CSysExRegisters::BlockCrc8 (const uint8_t* block)
{
    return sysex::BlockCrc8 (block);
}

// The caller passes in the start time, so the bound runs from the request and not from this call.
bool CSysExRegisters::AwaitReply (uint32_t countBefore, uint32_t start)
{
    for (;;)
    {
        if (tyvoMillis() - start > kReplyTimeoutMs)
        {
            logIfOpen ("CSysExRegisters::WaitForResponse TIMEOUT");
            return false;
        }
        PollService();
        if (m_nResponseCount >= countBefore + 1)
            return true;
    }
}

bool CSysExRegisters::WaitForResponse()
{
    // While programming or reading back for verify, this returns true at once without waiting.
    if (m_nState == STATE_PROGRAMMING || m_nState == STATE_VERIFY_READ)
        return true;
    const uint32_t before = m_nResponseCount;
    return AwaitReply (before, tyvoMillis());
}

bool CSysExRegisters::ReadRegisters (uint16_t first, uint16_t last, bool repeatAfterTimeout)
{
    // A nested call returns false without sending anything.
    if (m_bBusy)
        return false;
    m_bBusy = true;
    bool result = false;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt)
    {
        const uint32_t before = m_nResponseCount;
        m_nRequestTime = tyvoMillis();
        if (! SendRead (first, last))
            break;
        // In the programming and verify-read states there is no wait, so the check below sees
        // whatever reply arrived last.
        if (m_nState != STATE_PROGRAMMING && m_nState != STATE_VERIFY_READ && ! AwaitReply (before, m_nRequestTime))
        {
            // After a timeout, another attempt is made only when the caller asked for one.
            // Otherwise the read fails.
            if (repeatAfterTimeout)
                continue;
            break;
        }
        // A reply for other registers does not count; it leads to another attempt, up to
        // kReadAttempts.
        if (m_nLastReplyStart == first)
        {
            result = true;
            break;
        }
    }
    m_bBusy = false;
    return result;
}

bool CSysExRegisters::ReadRegistersFresh (uint16_t first, uint16_t last, uint8_t* values)
{
    if (m_bBusy || m_pTransport == nullptr)
        return false;
    m_bBusy = true;
    // Replies already waiting are handled before this read is marked, so they cannot be taken as
    // its answer.
    PollService();
    const std::string target = m_pTransport->GetRemoteTarget (m_nConnection);
    const UnansweredReads::Range read{ first, (uint16_t) (last - first + 1) };
    UnansweredReads::Range pending;
    bool result = false;
    // If the target still has an unanswered read, Begin refuses and fills pending with that read's
    // range. Nothing is sent in that case.
    if (! UnansweredReads::Begin (target, read, &pending))
        logIfOpen (juce::String::formatted ("CSysExRegisters::ReadRegistersFresh: registers %d-%d asked for earlier are still unanswered",
                                            (int) pending.first, (int) (pending.first + pending.count - 1)));
    else
    {
        m_nFreshFirst = read.first;
        m_nFreshCount = read.count;
        m_bFreshAnswered = false;
        m_pFreshValues = values;
        m_nRequestTime = tyvoMillis();
        const uint32_t start = m_nRequestTime;
        result = SendRead (first, last);
        // The mark is withdrawn when the send fails, so it does not block later reads of this
        // target.
        if (! result)
            UnansweredReads::Withdraw (target);
        // The bound runs from the request: replies that are not the answer do not extend it.
        while (result && ! m_bFreshAnswered)
            result = AwaitReply (m_nResponseCount, start);
        // A late answer still clears the target's mark, but the caller's buffer is gone by then.
        m_pFreshValues = nullptr;
    }
    m_bBusy = false;
    return result;
}

bool CSysExRegisters::WritePacket (const uint8_t* block)
{
    // The program flags read busy until the unit's own report replaces them, so a wait that
    // follows does not end on an older value.
    m_aRegisters[sysex::kRegProgramFlags] = REG_PGMSTAT_BUSY;
    SetState (STATE_PROGRAMMING);
    SendCommand (sysex::kCommandBegin);
    SendCommand (sysex::kCommandBlockFollows);
    // The checksum register is written only for Vanto and Quenda mode, between the block-follows
    // command and the block message.
    if (IsVanto() || IsQuendaMode())
        WriteRegister (sysex::kRegBlockCrc, BlockCrc8 (block));
    uint8_t message[sysex::kBlockMessageLength];
    return Send (message, sysex::buildBlock (message, block));
}

bool CSysExRegisters::PollService()
{
    if (m_pTransport == nullptr)
        return false;
    // A closed transport gets one start attempt on each poll.
    if (! m_pTransport->IsOpen (m_nConnection) && ! m_pTransport->Start (m_nConnection))
        return false;

    bool readFailed = false;
    for (;;)
    {
        int got = 0;
        // A failed read drops every queued byte and any message in progress, because what follows
        // cannot continue them.
        if (! m_pTransport->Read (m_nConnection, m_aMessage, kReadChunk, &got))
        {
            m_InputFifo.Reset();
            m_bInMessage = false;
            readFailed = true;
            break;
        }
        if (got <= 0)
            break;
        m_nActivityTime = tyvoMillis();
        // A full queue is not emptied by reading on: a chattering port would hold this thread.
        if (! m_InputFifo.Put (m_aMessage, (uint32_t) std::min (got, kReadChunk)))
            break;
    }

    // Complete messages are still parsed after a failed read or a full queue.
    const bool replyArrived = ExtractMessage();

    // While the state is idle or programming, silence never ends the poll.
    if (m_nState != STATE_IDLE && m_nState != STATE_PROGRAMMING)
    {
        const uint32_t now = tyvoMillis();
        if (now - m_nActivityTime > kSilenceMs)
        {
            // The silence timer restarts here, so the next poll gets a full silence period before
            // this check fails again.
            m_nActivityTime = now;
            m_bInMessage = false;
            return false;
        }
    }
    if (readFailed)
    {
        m_bInMessage = false;
        return false;
    }
    const bool result = PollStatus (replyArrived);
    if (! result)
        m_bInMessage = false;
    return result;
}

void CSysExRegisters::DropUnfinishedMessage()
{
    // The start byte goes; what follows it up to the next start is dropped as leading garbage.
    m_InputFifo.Get (nullptr, 1);
    m_bInMessage = false;
}

bool CSysExRegisters::ExtractMessage()
{
    bool handled = false;
    for (;;)
    {
        if (! m_bInMessage)
        {
            uint32_t start = 0;
            // With no start byte the queue is emptied and the messages handled so far are
            // reported.
            if (! m_InputFifo.Find (sysex::kStart, &start))
            {
                // Bytes without a message start can never become part of a message.
                m_InputFifo.Reset();
                return handled;
            }
            // Bytes before the start byte are discarded.
            m_InputFifo.Get (nullptr, start);
            m_bInMessage = true;
        }
        uint32_t end = 0;
        if (! m_InputFifo.Find (sysex::kEnd, &end))
        {
            // A message that cannot fit the message buffer any more would wedge the queue.
            if (m_InputFifo.GetCount() >= (uint32_t) kReadChunk)
            {
                DropUnfinishedMessage();
                continue;
            }
            return handled;
        }
        // A message longer than kReadChunk is cut off. Its last byte is then not the end byte, so
        // ParseReply drops it, and the bytes left in the queue are skipped up to the next start
        // byte.
        const uint32_t n = std::min (end + 1, (uint32_t) kReadChunk);
        m_InputFifo.Get (m_aMessage, n);
        // F0 never occurs inside a message: a later one starts the message that this F7 ends, and
        // what lies before it was cut off.
        uint32_t start = n - 1;
        // The backward search finds the last start byte. In F0 a b F0 c d F7, the message parsed
        // is F0 c d F7.
        while (start > 0 && m_aMessage[start] != sysex::kStart)
            --start;
        ParseReply (m_aMessage + start, (int) (n - start));
        m_bInMessage = false;
        handled = true;
    }
}

void CSysExRegisters::ParseReply (const uint8_t* bytes, int length)
{
    // Start, identity and end byte must be present before anything else is read.
    if (length < 5 || bytes[0] != sysex::kStart || bytes[length - 1] != sysex::kEnd ||
        std::memcmp (bytes + 1, m_aIdentity, sizeof (m_aIdentity)) != 0)
        return;
    // Only register replies are handled; every other message is ignored here.
    if (! sysex::isRegisterReply (bytes[4]))
        return;
    // The reply is counted before the length checks, so even a malformed register reply ends a
    // wait in AwaitReply.
    ++m_nResponseCount;

    // The header and the whole stream must lie inside the message before they are decoded.
    const int headerLength = sysex::replyHeaderLength (bytes[4]);
    if (length < headerLength + 1)
        return;
    const sysex::ReplyHeader header = sysex::decodeReplyHeader (bytes);
    const int n = header.count + 1;
    // The value count must stay below kMessageBuffer so the values fit the local buffer.
    if (n >= kMessageBuffer)
        return;
    // The length must match exactly: header, encoded stream for n values, and the end byte.
    if ((size_t) length != (size_t) headerLength + sysex::streamLength ((size_t) n) + 1)
        return;

    uint8_t values[kMessageBuffer];
    sysex::decodeStream (values, bytes + headerLength, (size_t) n);
    // ReadRegisters compares this start against the register it asked for.
    m_nLastReplyStart = header.firstRegister;
    m_nLastReplyCount = (uint16_t) n;
    // Only the target's unanswered fresh read can have this answer; whether this object still
    // waits for it decides whether its values are taken.
    if (m_pTransport != nullptr && UnansweredReads::AnyUnanswered() &&
        UnansweredReads::Answer (m_pTransport->GetRemoteTarget (m_nConnection), { header.firstRegister, (uint16_t) n }) &&
        m_pFreshValues != nullptr && header.firstRegister == m_nFreshFirst && (uint32_t) n == m_nFreshCount)
    {
        m_bFreshAnswered = true;
        std::copy_n (values, n, m_pFreshValues);
    }
    StoreValues (header.firstRegister, values, n);
    // Only a reply that brought the whole block is a returned block: any other reply during a
    // verify wait, such as the unit's own register 9 report, must not end the wait.
    const uint32_t first = header.firstRegister;
    // A reply starting at m_nVerifyBase with exactly kVerifyBytes values sets the flag. One
    // starting at m_nVerifyBase + 1 does not.
    if (m_nState == STATE_VERIFY_READ && first <= m_nVerifyBase &&
        first + (uint32_t) n >= (uint32_t) m_nVerifyBase + (uint32_t) kVerifyBytes)
        m_aRegisters[sysex::kRegProgramFlags] |= REG_PGMSTAT_VERIFY;
}

void CSysExRegisters::StoreValues (uint16_t first, const uint8_t* values, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const uint32_t reg = (uint32_t) first + (uint32_t) i;
        // In the verify-read state, registers at or above the verify base go only to the verify
        // buffer. Those past its end are dropped, and none of them reach the mirror.
        if (m_nState == STATE_VERIFY_READ && reg >= m_nVerifyBase)
        {
            if (reg - m_nVerifyBase < (uint32_t) kVerifyBytes)
                m_aVerifyData[reg - m_nVerifyBase] = values[i];
            continue;
        }
        // Register numbers only grow along the reply, so the first one past the mirror ends the
        // loop.
        if (reg >= (uint32_t) kRegisterCount)
            return;
        // 0xA5 in that register is never kept: the mirror holds 0 there instead.
        m_aRegisters[reg] = (reg == sysex::kRegVantoCleared && values[i] == 0xA5) ? 0 : values[i];
    }
}
