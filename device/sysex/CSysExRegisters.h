#pragma once

// The request/reply engine for one remote unit on one transport connection: a mirror of the unit's
// 8192 one-byte registers, the register reads, writes, programming commands and firmware blocks,
// and the folding of every register-data reply into the mirror. Used by one thread at a time.

#include <cstdint>

#include "device/transport/ByteFifo.h"

class CMidiInterface;

class CSysExRegisters
{
public:
    enum State : uint8_t
    {
        STATE_IDLE = 0,
        STATE_POLLING = 1,
        STATE_PROGRAMMING = 2,
        STATE_VERIFY_READ = 3,
        STATE_STATUS_POLLING = 4,
        STATE_ABORTED = 5
    };

    static constexpr int kRegisterCount = 8192;
    static constexpr int kVerifyBytes = 128;
    static constexpr uint32_t kInputQueueSize = 8192;
    static constexpr int kMessageBuffer = 4096;
    static constexpr int kReadChunk = 4095;
    static constexpr uint32_t kReplyTimeoutMs = 500;
    static constexpr uint32_t kSilenceMs = 3000;
    static constexpr int kReadAttempts = 6;

    // Register 9 while the unit is programmed: bit 0 busy (set by the host, cleared by the unit),
    // bits 1-2 the unit's errors, bit 3 a returned block is complete; bit 7 is the Orelle's bank.
    static constexpr uint8_t REG_PGMSTAT_BUSY = 0x01;
    static constexpr uint8_t REG_PGMSTAT_PGMERR = 0x02;
    static constexpr uint8_t REG_PGMSTAT_TXERR = 0x04;
    static constexpr uint8_t REG_PGMSTAT_VERIFY = 0x08;
    static constexpr uint8_t REG_PGMSTAT_FLAGS = 0x3F;
    static constexpr uint8_t REG_PGMSTAT_BANK = 0x80;

    CSysExRegisters();
    virtual ~CSysExRegisters();

    CSysExRegisters (const CSysExRegisters&) = delete;
    CSysExRegisters& operator= (const CSysExRegisters&) = delete;

    // One periodic read chosen by the state; called only by PollService.
    virtual bool PollStatus (bool replyArrived) = 0;

    void SetState (uint8_t state);
    uint8_t GetState() const
    {
        return m_nState;
    }

    // repeatAfterTimeout: a time-out takes the next of the attempts instead of ending the read, for
    // the attach read, where one late answer would otherwise hide the unit until another scan.
    bool ReadRegisters (uint16_t first, uint16_t last, bool repeatAfterTimeout = false);
    // Asks once for first..last and, in every state, waits up to 500 ms from the request for its
    // answer: a stored reply with the same first register and count, arriving after the request.
    // A reply carries nothing else that ties it to its request, so while an earlier fresh read of
    // the same remote target is still unanswered, from this object or one a rescan replaced, a new
    // one is not sent and fails: its late answer could pass for the new one (UnansweredReads).
    // What has arrived is taken in first, so an answer that came late in the meantime clears it.
    // values receives the answer's last - first + 1 values as they came: the mirror may already
    // hold a later report by the time the wait returns. After the return nothing is written there.
    bool ReadRegistersFresh (uint16_t first, uint16_t last, uint8_t* values);
    bool ReadRegistersNoWait (uint16_t first, uint16_t last);
    bool WriteRegister (uint16_t reg, uint8_t value);
    // Sets the mirror's byte, then writes it to the unit: the mirror holds what was last sent
    // whether or not the write went out.
    bool SetRegister (uint16_t reg, uint8_t value);
    bool SendCommand (uint8_t command);
    bool SendShortMessage (uint8_t command, uint8_t address, uint8_t data, uint8_t page);
    bool WaitForResponse();
    bool WritePacket (const uint8_t* block);
    bool PollService();
    bool ExtractMessage();
    void ParseReply (const uint8_t* bytes, int length);
    static uint8_t BlockCrc8 (const uint8_t* block);

    // Family of the unit, from the mirror (registers 1 and 6).
    bool IsVanto() const;
    bool IsOrelle() const;
    bool IsOrelleMode() const;
    bool IsQuendaMode() const;

    CMidiInterface* GetTransport() const
    {
        return m_pTransport;
    }
    uint16_t GetConnection() const
    {
        return m_nConnection;
    }
    bool UsesLongAddressing() const
    {
        return m_bLongAddressing;
    }
    uint32_t GetResponseCount() const
    {
        return m_nResponseCount;
    }
    uint16_t GetLastReplyStart() const
    {
        return m_nLastReplyStart;
    }
    uint16_t GetLastReplyCount() const
    {
        return m_nLastReplyCount;
    }

    // Mirror and verify buffer: read by the application and the programming routine, which also set
    // single mirror bytes next to the writes and commands they send.
    uint8_t m_aRegisters[kRegisterCount]{};
    uint16_t m_nVerifyBase = 0;
    uint8_t m_aVerifyData[kVerifyBytes]{};

protected:
    bool Send (const uint8_t* message, int length);
    bool SendRead (uint16_t first, uint16_t last);
    // Polls until a reply beyond countBefore arrives or 500 ms after start have passed.
    bool AwaitReply (uint32_t countBefore, uint32_t start);
    void StoreValues (uint16_t first, const uint8_t* values, int n);
    void DropUnfinishedMessage();

    CMidiInterface* m_pTransport = nullptr;
    uint16_t m_nConnection = 0;
    bool m_bLongAddressing = false;
    uint8_t m_nState = STATE_IDLE;
    uint32_t m_nActivityTime = 0;
    uint8_t m_aIdentity[3]{};
    ByteFifo m_InputFifo;
    bool m_bInMessage = false;
    uint8_t m_aMessage[kMessageBuffer]{};
    uint32_t m_nResponseCount = 0;
    uint16_t m_nLastReplyStart = 0;
    uint16_t m_nLastReplyCount = 0;
    uint32_t m_nRequestTime = 0;
    bool m_bBusy = false;
    // The fresh read this object waits for: its range, whether its answer came, and where the
    // answer's values go (nullptr while none is awaited).
    uint16_t m_nFreshFirst = 0;
    uint16_t m_nFreshCount = 0;
    bool m_bFreshAnswered = false;
    uint8_t* m_pFreshValues = nullptr;
};
