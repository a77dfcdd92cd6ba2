/*
 * Turns Talun card operations into two driver mixer controls. One is a command register written as
 * a 4-bit command in bits 24-27 with 16 data bits. The other is a byte bank addressed through the
 * channel. Block writes, image size, PROM selection and status reads are built on SendCommand,
 * ReadByte and WriteByte. Writing a serial number then waits for the card to read it back and to
 * confirm the store.
 */
#include "device/programming/TalunRegisterAccess.h"

#include <initializer_list>

#include <juce_core/juce_core.h>

#include "device/PackedSerialNumber.h"
#include "device/mixer/CMixerAPI.h"
#include "device/sysex/SysExMessages.h"
#include "platform/clock/MillisecondClock.h"

namespace
{
constexpr uint32_t kSerialReadBackMs = 500;
constexpr uint32_t kSerialStoreMs = 1000;
} // namespace

TalunRegisterAccess::TalunRegisterAccess (CMixerAPI* mixer, uint16_t adapter) : m_pMixerAPI (mixer), m_nAdapter (adapter) {}

bool TalunRegisterAccess::SendCommand (uint8_t command, uint16_t data)
{
    // Only the low 4 bits of the command are kept. For example, CMD_DATA with data 0x1234 gives
    // 0x0F001234.
    const uint32_t value = ((uint32_t) (command & 0xF) << 24) | data;
    return m_pMixerAPI->SetControl (m_nAdapter, MIXER_CONTROL_TALUN_COMMAND, 0, value) == 0;
}

uint8_t TalunRegisterAccess::ReadByte (uint16_t index)
{
    uint32_t value = 0;
    if (m_pMixerAPI->GetControl (m_nAdapter, MIXER_CONTROL_TALUN_BANK, index, &value) != 0)
        return 0xFF;
    return (uint8_t) (value & 0xFF);
}

bool TalunRegisterAccess::WriteByte (uint16_t index, uint8_t value)
{
    return m_pMixerAPI->SetControl (m_nAdapter, MIXER_CONTROL_TALUN_BANK, index, value) == 0;
}

bool TalunRegisterAccess::WritePacket (const uint8_t* block)
{
    // The begin command must be taken before the block command is sent. If either fails, no CRC
    // and no data go out.
    if (! SendCommand (CMD_BEGIN, 0) || ! SendCommand (CMD_BLOCK, 0))
        return false;

    // The block's checksum goes into the bank before the data words, so the card can check the
    // words as they arrive.
    WriteByte (BYTE_BLOCK_CRC, sysex::BlockCrc8 (block));

    // The card reports a lost word through its checksum and its later status, not here.
    for (int k = 0; k < 64; ++k)
        SendCommand (CMD_DATA, (uint16_t) ((block[2 * k] << 8) | block[2 * k + 1]));

    return true;
}

bool TalunRegisterAccess::AbortProgramming()
{
    return SendCommand (CMD_ABORT, 0);
}

void TalunRegisterAccess::SetImageSize (uint32_t size)
{
    // The least significant byte goes first. Size 0x00012345 writes 0x45, 0x23, 0x01 and 0x00 to
    // bytes 48 to 51.
    for (uint16_t i = 0; i < 4; ++i)
        WriteByte ((uint16_t) (BYTE_IMAGE_SIZE + i), (uint8_t) (size >> (8 * i)));
}

void TalunRegisterAccess::SelectProm (uint8_t choice)
{
    if (choice == 0)
        SendCommand (CMD_SELECT_PROM1, 0);
    else if (choice == 1)
        SendCommand (CMD_SELECT_PROM2, 0);
}

void TalunRegisterAccess::GetProgramStatus (uint8_t& state, uint8_t& progress, uint8_t& error)
{
    state = ReadByte (BYTE_STATE);
    progress = ReadByte (BYTE_PROGRESS);
    error = ReadByte (BYTE_ERROR);
}

uint8_t TalunRegisterAccess::GetPromSelect()
{
    uint32_t value = 0;
    // A failed read reports PROM1.
    if (m_pMixerAPI->GetControl (m_nAdapter, MIXER_CONTROL_TALUN_BANK, BYTE_PROM_SELECT, &value) != 0)
        return 0;
    // Bit 0x10 forces PROM1 whatever bit 0x20 says. Only when 0x10 is clear does 0x20 select
    // PROM2.
    if ((value & 0x10) != 0)
        return 0;
    return (value & 0x20) != 0 ? 1 : 0;
}

uint32_t TalunRegisterAccess::GetSerialNumber()
{
    const uint8_t a = ReadByte (BYTE_SERIAL_A);
    const uint8_t b = ReadByte (BYTE_SERIAL_B);
    const uint8_t unitLow = ReadByte (BYTE_SERIAL_UNIT_LOW);
    const uint8_t unitHigh = ReadByte (BYTE_SERIAL_UNIT_HIGH);

    // A failed read of byte B yields 0xFF, so it also counts as no serial number.
    if (b == 0 || b == 0xFF)
        return NO_SERIAL_NUMBER;

    // The unit number has 12 bits, the high nibble taken from unitHigh. For example, high 0x03 and
    // low 0x45 give 0x345.
    return packSerialNumber ({ TALUN_MODEL_CODE, a, b, (uint16_t) ((unitHigh & 0xF) << 8 | unitLow) });
}

bool TalunRegisterAccess::WriteSerialNumber (uint32_t serial)
{
    const auto fields = unpackSerialNumber (serial);
    // A serial number for another model is refused before any byte is written.
    if (fields.modelCode != TALUN_MODEL_CODE)
        return false;

    WriteByte (BYTE_SERIAL_B, fields.fieldB);
    WriteByte (BYTE_SERIAL_A, fields.fieldA);
    WriteByte (BYTE_SERIAL_UNIT_LOW, (uint8_t) (fields.unitNumber & 0xFF));
    WriteByte (BYTE_SERIAL_UNIT_HIGH, (uint8_t) (fields.unitNumber >> 8));

    // Both waits also end when the programming thread is asked to stop.
    const uint32_t readBackStart = tyvoMillis();
    // The whole packed value is compared, so the loop passes only once all four bytes read back as
    // written. It gives up after 500 ms.
    while (GetSerialNumber() != serial)
        if (tyvoMillis() - readBackStart > kSerialReadBackMs || juce::Thread::currentThreadShouldExit())
            return false;

    // The commands go out in this order. If one is refused, the finish command is sent to close
    // the sequence before returning false.
    for (uint8_t command : { CMD_SELECT_PROM2, CMD_BEGIN, CMD_STORE_SERIAL })
    {
        if (! SendCommand (command, 0))
        {
            SendCommand (CMD_FINISH, 0);
            return false;
        }
    }

    const uint32_t storeStart = tyvoMillis();
    // The card has up to 1000 ms to report the store.
    while (tyvoMillis() - storeStart <= kSerialStoreMs && ! juce::Thread::currentThreadShouldExit())
    {
        uint8_t state = 0, progress = 0, error = 0;
        GetProgramStatus (state, progress, error);

        // Three 0xFF bytes mean all three reads failed, so the loop polls again.
        if (state == 0xFF && progress == 0xFF && error == 0xFF)
            continue; // no answer yet

        // An error ends the store whatever the state says.
        if (error != 0)
            return false;

        // Only the done state sends the finish command. A timeout or a stop request returns false
        // without sending it.
        if (state == STATE_DONE)
        {
            SendCommand (CMD_FINISH, 0);
            return true;
        }
    }

    return false;
}
