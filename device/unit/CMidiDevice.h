#pragma once

// One remote unit (an Orelle 16 or 8, Vanto or Quenda converter with the module in its slot) on one
// transport connection: how it is attached and its map read, what is polled in which state, the
// identity, firmware and serial values decoded from the mirror, and the small programming steps.

#include <cstdint>

#include "device/sysex/CSysExRegisters.h"

class CMidiInterface;

class CMidiDevice : public CSysExRegisters
{
public:
    CMidiDevice();
    ~CMidiDevice() override;

    bool Attach (CMidiInterface* transport, uint16_t connection);
    bool PollStatus (bool replyArrived) override;
    bool ReadAllRegisters();

    // Small programming steps.
    void SetModuleRoute (bool on);
    // Back from a VC-DANTE module's alternate port to the unit's own; nothing for other modules.
    void RestoreOwnPort();
    void StartErase();
    void SelectProm (uint8_t choice);
    // Orelle mode: reads the target's register 9 (bounded like every read), then selects the bank
    // it does not run from and keeps it for the switch; false when either fails, and without
    // sending anything while an earlier such read of the target is unanswered, whose late answer
    // could not be told from this one. Other units: true, nothing sent.
    bool SelectAlternateBank();
    // Orelle mode: runs the target from the bank SelectAlternateBank kept, never from one worked
    // out from the mirror, which a late reply may have rewritten, then asks the target which bank
    // it runs from: true only when its answer names that bank. Other units: true, nothing sent.
    bool ActivateAlternateBank();
    // The target's register 9 from its answer to a read sent now, not from the mirror; false
    // without such an answer.
    bool AskProgramFlags (uint8_t& flags);
    void SetImageSize (uint32_t size);
    void AbortProgramming();
    void GetProgramStatus (uint8_t& state, uint8_t& progress, uint8_t& error);
    uint8_t GetProgramFlags();

    // Values decoded from the mirror (no unit traffic).
    uint16_t GetFirmwareVersion() const;
    uint8_t GetPcbRevision() const;
    uint32_t GetSerialNumber() const;
    uint8_t GetModuleCode() const;
    uint16_t GetModuleFirmwareVersion() const;
    uint8_t GetModulePcbRevision() const;
    uint32_t GetModuleSerialNumber() const;
    uint8_t GetPromSelect() const;
    uint16_t GetFirmwareDate() const;

    bool HasExtendedMap() const
    {
        return m_bExtendedMap;
    }
    int GetPollPhase() const
    {
        return m_nPollPhase;
    }

private:
    bool PollOrelle();
    uint8_t FirmwareMajor() const
    {
        return m_aRegisters[10] & 0x3F;
    }
    uint8_t FirmwareMinor() const;

    static constexpr int8_t kNoBank = -1;

    bool m_bExtendedMap = false;
    int32_t m_nPollPhase = 0;
    int8_t m_nSelectedBank = kNoBank; // the bank the running update selected to write
};
