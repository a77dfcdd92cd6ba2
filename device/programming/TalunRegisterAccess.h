#pragma once

// The Talun card's two driver controls: the command register (control 158) and the byte bank
// (control 13, the channel is the byte number). The accessor owns nothing: the driver client is the
// scan's, and destroying the accessor has no effect on the card.

#include <cstdint>

#include "device/DeviceRecord.h"
#include "device/sysex/SysExMessages.h"

class CMixerAPI;

class TalunRegisterAccess
{
public:
    enum : uint8_t
    {
        // Where the card's commands overlap the units' programming commands, they share the numbers.
        CMD_BLOCK = sysex::kCommandBlockFollows,
        CMD_SELECT_PROM1 = sysex::kCommandSelectProm1,
        CMD_SELECT_PROM2 = sysex::kCommandSelectProm2,
        CMD_STORE_SERIAL = 0x0A,
        CMD_ABORT = sysex::kCommandAbort,
        CMD_BEGIN = sysex::kCommandBegin,
        CMD_FINISH = 0x0E,
        CMD_DATA = 0x0F
    };

    enum : uint16_t
    {
        BYTE_PROM_SELECT = 5,
        BYTE_DATE_LOW = 7,
        BYTE_DATE_HIGH = 8,
        BYTE_SERIAL_B = 12,
        BYTE_SERIAL_A = 13,
        BYTE_SERIAL_UNIT_LOW = 14,
        BYTE_SERIAL_UNIT_HIGH = 15,
        BYTE_IMAGE_SIZE = 48, // 48-51, least significant first
        BYTE_BLOCK_CRC = 52,
        BYTE_STATE = 56,
        BYTE_ERROR = 57,
        BYTE_PROGRESS = 58
    };

    static constexpr uint8_t STATE_DONE = 6;
    static constexpr uint8_t TALUN_MODEL_CODE = TALUN_DEVICE_ID;

    TalunRegisterAccess (CMixerAPI* mixer, uint16_t adapter);

    bool SendCommand (uint8_t command, uint16_t data);
    // Sends one 128-byte block; false when the card did not take the begin or block command.
    bool WritePacket (const uint8_t* block);
    bool AbortProgramming();
    void SetImageSize (uint32_t size);
    // 0 PROM1, 1 PROM2; other values select nothing.
    void SelectProm (uint8_t choice);
    // A byte whose read fails reads 255.
    void GetProgramStatus (uint8_t& state, uint8_t& progress, uint8_t& error);
    // 1 when PROM2 is selected.
    uint8_t GetPromSelect();
    // A PackedSerialNumber; 0xFFFFFFFF when the card holds none.
    uint32_t GetSerialNumber();
    bool WriteSerialNumber (uint32_t serial);

    // One byte of the bank; 0xFF when the read fails.
    uint8_t ReadByte (uint16_t index);
    bool WriteByte (uint16_t index, uint8_t value);

    CMixerAPI* m_pMixerAPI = nullptr;
    uint16_t m_nAdapter = 0;
};
