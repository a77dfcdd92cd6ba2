/*
 * Drives one remote unit through a CMidiInterface connection. Attach starts the connection and
 * reads registers 1-31 into the mirror. The family the mirror then reports decides how much more
 * of the map is read and which state the unit starts in. PollStatus sends non-blocking reads
 * chosen by the current state, and for Orelle units PollOrelle steps a phase counter across
 * register ranges. The getters decode identity, firmware and serial values from the mirror, while
 * the programming steps send commands and switch state, so Attach has to run first.
 */
#include "device/unit/CMidiDevice.h"

#include "device/DeviceIds.h"
#include "device/PackedSerialNumber.h"
#include "device/sysex/SysExMessages.h"
#include "device/sysex/UnitRegisters.h"
#include "device/transport/CMidiInterface.h"
#include "device/unit/FirmwareDateTables.h"
#include "device/unit/ModuleCodes.h"
#include "platform/clock/MillisecondClock.h"

namespace
{
// Bit of the control register that SetModuleRoute sets or clears while keeping the other bits.
constexpr uint8_t kControlModuleRoute = 0x10;
// Intervals in ms, measured from the last request. Idle units with a USB module re-read after 3 s,
// polling waits 100 ms unless a reply has come, and an aborted run waits 50 ms.
constexpr uint32_t kIdlePollMs = 3000;
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kAbortPollMs = 50;

// First and last register passed to one read.
struct Range
{
    uint16_t first, last;
};

// A PackedSerialNumber from the serial registers starting at base (field B, field A, unit low, unit high).
uint32_t packSerial (const uint8_t* r, int base, uint8_t modelCode)
{
    const uint8_t fieldB = r[base];
    if (fieldB == 0 || fieldB == 0xFF)
        return NO_SERIAL_NUMBER;
    // The unit number is little-endian: r[base + 2] is the low byte and r[base + 3] the high byte,
    // e.g. 0x34 and 0x12 give 0x1234.
    return packSerialNumber ({ modelCode, r[base + 1], fieldB, (uint16_t) (r[base + 3] << 8 | r[base + 2]) });
}

// The Orelle bank (0 or 1) that register 9 says the target runs from.
int8_t runningBank (uint8_t flags)
{
    // Only the REG_PGMSTAT_BANK bit counts; the other flag bits are ignored.
    return (flags & CSysExRegisters::REG_PGMSTAT_BANK) != 0 ? 1 : 0;
}
} // namespace

CMidiDevice::CMidiDevice() = default;

// Writes 0 to the family's cleared register, as Attach does on the way in, before closing the
// connection.
CMidiDevice::~CMidiDevice()
{
    if (IsVanto())
    {
        SetRegister (sysex::kRegVantoCleared, 0);
    }
    if (IsQuendaMode() && m_pTransport != nullptr)
    {
        SetRegister (sysex::kRegQuendaCleared, 0);
    }
    if (m_pTransport != nullptr)
        m_pTransport->Close (m_nConnection);
}

bool CMidiDevice::Attach (CMidiInterface* transport, uint16_t connection)
{
    m_pTransport = transport;
    m_nConnection = connection;
    // Start's result is not checked; the register read below decides whether the unit attaches.
    m_pTransport->Start (m_nConnection);
    m_nActivityTime = tyvoMillis();

    // A network unit is listed only when it answers, so one late datagram would hide it until the
    // next scan; units on the other transports are listed either way and are polled again anyway.
    if (! ReadRegisters (1, 31, m_pTransport->GetType() == TRANSPORT_NETWORK))
    {
        // Leaves the unit detached with a null transport, so its destructor does not Close this
        // connection.
        m_nConnection = 0;
        m_pTransport = nullptr;
        return false;
    }

    // Orelle firmware with a major above 16 has the extended map, which adds ranges 256-383 to
    // PollOrelle's cycle.
    if (IsOrelleMode() && FirmwareMajor() > 16)
        m_bExtendedMap = true;

    if (IsVanto())
    {
        SetRegister (sysex::kRegVantoCleared, 0);
        ReadRegisters (32, 127);
        // Register 11 at 0x40 or more is PCB revision 4 or later, since GetPcbRevision takes
        // register 11 >> 4. Long addressing is switched on before any register above 255 is read.
        if (FirmwareMajor() >= 6 || m_aRegisters[11] >= 0x40)
        {
            m_bLongAddressing = true;
            SetState (STATE_IDLE);
            ReadRegisters (256, 511);
            ReadRegisters (512, 575);
            ReadRegisters (1024, 2047);
        }
    }

    if (IsQuendaMode())
    {
        m_bLongAddressing = true;
        SetRegister (sysex::kRegQuendaCleared, 0);
        SetState (STATE_IDLE);
        ReadAllRegisters();
        // Only driver-MIDI Quenda units go on to periodic polling. On other transports they stay
        // idle, where a USB module makes PollStatus re-read 1-31 every 3 s.
        if (m_pTransport->GetType() == TRANSPORT_DRIVER_MIDI)
            SetState (STATE_POLLING);
    }
    return true;
}

// The range list depends on whether a USB module is fitted. With one, 1-31 is read first and the
// blocks from 2048 go 512 registers at a time. Without one, the blocks are 1024 long and 1-58 is
// read last.
bool CMidiDevice::ReadAllRegisters()
{
    static const Range withUsbModule[] = { { 1, 31 },      { 256, 463 },   { 512, 767 },   { 768, 903 },   { 1024, 1535 },
                                           { 2048, 2559 }, { 2560, 3071 }, { 3072, 3583 }, { 3584, 4095 }, { 4096, 4607 },
                                           { 4608, 5119 }, { 5120, 5631 }, { 5632, 6143 } };
    static const Range otherwise[] = { { 256, 767 },   { 768, 903 },   { 1024, 1535 }, { 2048, 3071 },
                                       { 3072, 4095 }, { 4096, 5119 }, { 5120, 6143 }, { 1, 58 } };
    if (m_aRegisters[sysex::kRegModuleCode] == modules::kUsb)
        for (const Range& r : withUsbModule)
            ReadRegisters (r.first, r.last);
    else
        for (const Range& r : otherwise)
            ReadRegisters (r.first, r.last);
    return true;
}

bool CMidiDevice::PollStatus (bool replyArrived)
{
    // Unsigned subtraction keeps elapsed right across a wrap of the millisecond clock.
    const uint32_t elapsed = tyvoMillis() - m_nRequestTime;
    switch (m_nState)
    {
        case STATE_IDLE:
            if ((IsVanto() || IsQuendaMode()) && m_aRegisters[sysex::kRegModuleCode] == modules::kUsb && elapsed > kIdlePollMs)
                return ReadRegistersNoWait (1, 31);
            return true;

        case STATE_POLLING:
            // Waits for 100 ms or a reply, whichever comes first; at 40 ms with a reply the next
            // read goes out.
            if (elapsed <= kPollMs && ! replyArrived)
                return true;
            if (IsVanto())
                return ReadRegistersNoWait (0, 125);
            // Families other than Vanto and Orelle poll nothing here and report true.
            if (IsOrelleMode())
                return PollOrelle();
            return true;

        case STATE_STATUS_POLLING:
            // Status polling reads only the program state through progress registers.
            return elapsed > kPollMs ? ReadRegistersNoWait (sysex::kRegProgramState, sysex::kRegProgramProgress) : true;

        case STATE_ABORTED:
            if (elapsed <= kAbortPollMs)
                return true;
            // After an abort, Vanto re-reads 0-125 and other units re-read 1-24.
            return IsVanto() ? ReadRegistersNoWait (0, 125) : ReadRegistersNoWait (1, 24);

        default: // programming and verify: the routine drives the unit
            return true;
    }
}

bool CMidiDevice::PollOrelle()
{
    const int phase = m_nPollPhase;
    Range range{ 64, 255 };
    bool result = true;

    // With a USB module the cycle has 8 phases. Phases 0, 4 and 6 read 1-24, phase 2 reads 256-383
    // on an extended map, and the rest read 64-255, as phase 2 also does without the extended map.
    if (m_aRegisters[sysex::kRegModuleCode] == modules::kUsb)
    {
        if (phase == 0 || phase == 4 || phase == 6)
            range = { 1, 24 };
        else if (phase == 2 && m_bExtendedMap)
            range = { 256, 383 };
        result = ReadRegistersNoWait (range.first, range.last);
        m_nPollPhase = (phase + 1) % 8;
        return result;
    }

    // Without a USB module the cycle has 40 phases. Phases 0, 8, 16, 24 and 32 read 1-24, odd
    // phases read 64-127, and the other even phases split 128-255, with the extended map turning
    // some into 256-383. For example, phase 18 reads 256-319 when extended and 128-191 otherwise.
    const bool extended = m_bExtendedMap;
    if (phase % 8 == 0)
        range = { 1, 24 };
    else if (phase % 2 == 1)
        range = { 64, 127 };
    else if (phase == 2 || phase == 12 || phase == 22 || phase == 34)
        range = { 128, 191 };
    else if (phase == 4 || phase == 14 || phase == 26 || phase == 36)
        range = { 192, 255 };
    else if (phase == 6 || phase == 18 || phase == 28 || phase == 38)
        range = extended ? Range{ 256, 319 } : Range{ 128, 191 };
    else // 10, 20, 30
        range = extended ? Range{ 320, 383 } : Range{ 192, 255 };
    result = ReadRegistersNoWait (range.first, range.last);

    m_nPollPhase = phase + 1;
    // At the end of each cycle, register 32 is read again if the mirror still holds 0xFF there,
    // and that read's result is the one returned.
    if (m_nPollPhase == 40)
    {
        m_nPollPhase = 0;
        if (m_aRegisters[32] == 0xFF)
            result = ReadRegistersNoWait (32, 32);
    }
    return result;
}

void CMidiDevice::SetModuleRoute (bool on)
{
    // For a VC-DANTE module, switching on only moves the transport to the alternate port and
    // leaves the control register alone. Switching off restores the own port and then clears the
    // route bit.
    if (m_aRegisters[sysex::kRegModuleCode] == modules::kVcDante)
    {
        if (on)
        {
            if (m_pTransport != nullptr)
                m_pTransport->SetAltPort (m_nConnection, true);
            return;
        }
        RestoreOwnPort();
    }
    const uint8_t control = m_aRegisters[sysex::kRegControl];
    // Read-modify-write of the mirror's value: 0x05 becomes 0x15 when on, and 0x15 becomes 0x05
    // when off.
    SetRegister (sysex::kRegControl, on ? (uint8_t) (control | kControlModuleRoute) : (uint8_t) (control & ~kControlModuleRoute));
}

void CMidiDevice::RestoreOwnPort()
{
    // Only a VC-DANTE module is reached on the alternate port; the unit itself never is.
    if (m_aRegisters[sysex::kRegModuleCode] == modules::kVcDante && m_pTransport != nullptr)
        m_pTransport->SetAltPort (m_nConnection, false);
}

void CMidiDevice::StartErase()
{
    SetState (STATE_PROGRAMMING);
    // The mirror reports busy from here until a read from the unit replaces it.
    m_aRegisters[sysex::kRegProgramFlags] = REG_PGMSTAT_BUSY;
    SendCommand (sysex::kCommandBegin);
    SendCommand (sysex::kCommandErase);
}

// Choices other than 0 and 1 send nothing.
void CMidiDevice::SelectProm (uint8_t choice)
{
    if (choice == 0)
        SendCommand (sysex::kCommandSelectProm1);
    else if (choice == 1)
        SendCommand (sysex::kCommandSelectProm2);
}

bool CMidiDevice::AskProgramFlags (uint8_t& flags)
{
    // Registers 8-9 rather than 9 alone, so that a register 9 report (an earlier run's last
    // acknowledgement or bank switch, perhaps from the other target) cannot pass for the answer.
    uint8_t answer[2]{};
    if (! ReadRegistersFresh (sysex::kRegProgramFlags - 1, sysex::kRegProgramFlags, answer))
        return false;
    flags = answer[1];
    return true;
}

bool CMidiDevice::SelectAlternateBank()
{
    // The kept bank is cleared first, so after any failure below ActivateAlternateBank sends no
    // activate command and returns false.
    m_nSelectedBank = kNoBank;
    if (! IsOrelleMode())
        return true;
    // The target's own running bank, asked for on the port just chosen: the mirror may hold the
    // scan's value or, after a module run, the other target's.
    uint8_t flags = 0;
    if (! AskProgramFlags (flags))
        return false;
    // If the bank bit is set, the target runs from bank 1, so bank 0 is selected with PROM1's
    // command.
    const int8_t other = (int8_t) (1 - runningBank (flags));
    if (! SendCommand (other == 0 ? sysex::kCommandSelectProm1 : sysex::kCommandSelectProm2))
        return false;
    m_nSelectedBank = other;
    return true;
}

bool CMidiDevice::ActivateAlternateBank()
{
    if (! IsOrelleMode())
        return true;
    const int8_t bank = m_nSelectedBank;
    // Taking the kept bank also clears it, so a second activation without a new selection sends
    // nothing.
    m_nSelectedBank = kNoBank;
    if (bank != kNoBank)
        SendCommand (bank == 0 ? sysex::kCommandActivateBank0 : sysex::kCommandActivateBank1);
    SetState (STATE_POLLING);
    uint8_t flags = 0;
    // Without a kept bank no read is sent. Otherwise both an answer and a matching bank bit are
    // needed.
    return bank != kNoBank && AskProgramFlags (flags) && runningBank (flags) == bank;
}

void CMidiDevice::SetImageSize (uint32_t size)
{
    // Units outside Vanto and Quenda mode get no size.
    if (! IsVanto() && ! IsQuendaMode())
        return;
    for (int i = 0; i < 4; ++i)
    {
        // Little-endian over four registers: 0x00012345 is written as 0x45, 0x23, 0x01, 0x00.
        SetRegister ((uint16_t) (sysex::kRegImageSize + i), (uint8_t) (size >> (8 * i)));
    }
}

void CMidiDevice::AbortProgramming()
{
    SetState (STATE_ABORTED);
    SendCommand (sysex::kCommandAbort);
}

void CMidiDevice::GetProgramStatus (uint8_t& state, uint8_t& progress, uint8_t& error)
{
    PollService();
    state = m_aRegisters[sysex::kRegProgramState];
    progress = m_aRegisters[sysex::kRegProgramProgress];
    error = m_aRegisters[sysex::kRegProgramError];
}

uint8_t CMidiDevice::GetProgramFlags()
{
    PollService();
    return m_aRegisters[sysex::kRegProgramFlags];
}

uint8_t CMidiDevice::FirmwareMinor() const
{
    // The minor is six bits across register 10's top two and register 11's low four. With 10 =
    // 0xC5 and 11 = 0x03, (0x03C5 >> 6) & 0x3F gives 15, and the major is 0xC5 & 0x3F = 5.
    return (uint8_t) ((((uint32_t) m_aRegisters[11] << 8 | m_aRegisters[10]) >> 6) & 0x3F);
}

uint16_t CMidiDevice::GetFirmwareVersion() const
{
    // Major in the high byte and minor in the low, so 5 and 15 give 0x050F.
    return (uint16_t) (FirmwareMajor() << 8 | FirmwareMinor());
}

uint8_t CMidiDevice::GetPcbRevision() const
{
    return m_aRegisters[11] >> 4;
}

uint32_t CMidiDevice::GetSerialNumber() const
{
    // An Orelle in Quenda mode packs its serial under the Quenda model code rather than register
    // 1.
    const uint8_t model = IsOrelle() && IsQuendaMode() ? QUENDA_DEVICE_ID : m_aRegisters[1];
    return packSerial (m_aRegisters, 12, model);
}

uint8_t CMidiDevice::GetModuleCode() const
{
    // The alternate VC-MADI code is folded into kVcMadi, which the module serial packing also
    // uses.
    return m_aRegisters[sysex::kRegModuleCode] == modules::kVcMadiAlt ? modules::kVcMadi : m_aRegisters[sysex::kRegModuleCode];
}

uint16_t CMidiDevice::GetModuleFirmwareVersion() const
{
    // Only Vanto and Quenda mode units take a module minor from register 20; others report 0 under
    // register 17's major.
    const uint8_t minor = (IsVanto() || IsQuendaMode()) ? m_aRegisters[20] : 0;
    return (uint16_t) (m_aRegisters[17] << 8 | minor);
}

uint8_t CMidiDevice::GetModulePcbRevision() const
{
    return m_aRegisters[18];
}

uint32_t CMidiDevice::GetModuleSerialNumber() const
{
    return packSerial (m_aRegisters, 28, GetModuleCode());
}

uint8_t CMidiDevice::GetPromSelect() const
{
    // 1 when PROM2 is selected: the PROM2 bit wins, then the PROM1 bit, and neither means PROM2.
    auto select = [] (uint8_t value, uint8_t prom1Bit, uint8_t prom2Bit) -> uint8_t {
        // With Vanto's bits, 0x03 gives 1, 0x01 gives 0 and 0x00 gives 1.
        return (value & prom2Bit) ? 1 : (value & prom1Bit) ? 0 : 1;
    };
    if (IsVanto())
        return select (m_aRegisters[4], 0x01, 0x02);
    if (IsQuendaMode())
        return select (m_aRegisters[5], 0x10, 0x20);
    return 1;
}

uint16_t CMidiDevice::GetFirmwareDate() const
{
    // Register 8 is the high byte and register 7 the low byte.
    const uint16_t reported = (uint16_t) (m_aRegisters[8] << 8 | m_aRegisters[7]);
    if (IsQuendaMode())
        return reported;
    if (IsVanto())
    {
        // Older Vanto boards and firmware are looked up by version instead of using the reported
        // value.
        if (GetPcbRevision() >= 4 || FirmwareMajor() >= 7)
            return reported;
        return VantoFirmwareDate (FirmwareMajor(), FirmwareMinor());
    }
    if (IsOrelleMode())
        return OrelleFirmwareDate (FirmwareMajor());
    // Units of no handled family get 0.
    return 0;
}
