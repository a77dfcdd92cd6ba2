// Programs an image into a remote unit, or into the plug-in module of a unit, over the register
// protocol, on the programming thread. Erase models (Orelle units in Orelle mode and the VC-MADI,
// VC-DANTE and VC-HD modules) are erased, sent every block and read back block by block; every other
// unit gets the image size and PROM choice, every block, and then programs itself while the status
// display follows its registers 56-58. Each step is logged; the first failure ends the run with its
// status, and the final status is published last, once the unit is left as the main thread may use it.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "device/DeviceRecord.h"
#include "device/ProcessGlobals.h"
#include "device/programming/ProgrammingThread.h"
#include "device/sysex/SysExMessages.h"
#include "device/sysex/UnitRegisters.h"
#include "device/unit/CMidiDevice.h"
#include "device/unit/ModuleCodes.h"
#include "platform/clock/MillisecondClock.h"

namespace
{
constexpr uint32_t kBlockSize = 128;
constexpr uint16_t kVerifyBase = 128;

constexpr uint8_t kVmDigSelected = 5; // in sysex::kRegVmDigSelect

bool isModule (uint8_t deviceId)
{
    return deviceId == modules::kVcMadi || deviceId == modules::kVcDante || deviceId == modules::kVcHd;
}

bool isEraseModel (uint8_t deviceId)
{
    return isModule (deviceId) || deviceId == ORELLE16_DEVICE_ID || deviceId == ORELLE8_DEVICE_ID;
}

// Rows this routine must leave alone: their firmware is not programmed over the register protocol.
bool isRefused (uint8_t deviceId)
{
    return deviceId == modules::kVcMadiAlt || deviceId == 25 || deviceId == 50;
}

juce::String packetFailureLine (uint32_t packet, uint8_t result)
{
    juce::String line ("OLWaitForCompletion: PROGRAMSTATUS_ERROR_FAILURE Packet ");
    line << (int) packet << " Status ";
    if (result & CSysExRegisters::REG_PGMSTAT_PGMERR)
        line << "REG_PGMSTAT_PGMERR ";
    if (result & CSysExRegisters::REG_PGMSTAT_TXERR)
        line << "REG_PGMSTAT_TXERR ";
    if (result & ProgrammingThread::DEVICE_TIMEOUT)
        line << "DEVICE_TIMEOUT ";
    return line << (int) result;
}
} // namespace

bool ProgrammingThread::OLProgramEEPROM()
{
    const int32_t status = OLProgramSteps();
    // A module run may have moved the connection to the module's port; whatever the outcome, the
    // unit must be reached on its own port before the main thread may use it again.
    if (isModule (m_pDevice->deviceId))
        m_pDevice->unit->RestoreOwnPort();
    m_nStatus.store (status, std::memory_order_release);
    return status == PROGRAMSTATUS_COMPLETE || status == PROGRAMSTATUS_PROGRAMMING;
}

int32_t ProgrammingThread::OLProgramSteps()
{
    DeviceRecord& row = *m_pDevice;
    const uint32_t packets = (uint32_t) (((uint64_t) row.imageSize + kBlockSize - 1) / kBlockSize);
    m_nStatus = PROGRAMSTATUS_WAITING;

    if (isRefused (row.deviceId))
        return PROGRAMSTATUS_ERROR_FAILURE;

    CMidiDevice& unit = *row.unit;
    if (row.deviceId == modules::kVmDig)
    {
        unit.SetRegister (sysex::kRegVmDigSelect, kVmDigSelected);
        unit.SetModuleRoute (false);
    }
    else
        unit.SetModuleRoute (isModule (row.deviceId));

    const bool eraseModel = isEraseModel (row.deviceId);
    if (eraseModel)
    {
        logIfOpen ("OLProgramEEPROM: SelectAlternateBank.");
        if (! unit.SelectAlternateBank())
        {
            logIfOpen ("OLProgramEEPROM: SelectAlternateBank Failed!");
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
        if (! unit.WaitForResponse())
        {
            logIfOpen ("WaitForResponse: PROGRAMSTATUS_ERROR_FAILURE");
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
        m_nStatus = PROGRAMSTATUS_ERASING;
        logIfOpen ("Start Erase");
        unit.StartErase();
        if (OLWaitForCompletion (OL_ERASE_TIMEOUT_MS, false, true, true) != 0)
        {
            logIfOpen ("Wait for Erase EEPROM Failed!");
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
        logIfOpen ("Erase Complete.");
    }
    else
    {
        unit.SetImageSize (row.imageSize);
        if (row.promChoice == 2)
        {
            logIfOpen ("OLProgramEEPROM: Programming BOTH PROM1 and PROM2.");
            unit.SendCommand (sysex::kCommandSelectProm1);
            unit.SendCommand (sysex::kCommandSelectProm2);
        }
        else
        {
            logIfOpen ("OLProgramEEPROM: Programming PROM" + juce::String (row.promChoice + 1) + ".");
            unit.SelectProm (row.promChoice);
        }
    }

    // Returns at once in states 2 and 3, where the unit is after the update start and the erase.
    if (! unit.WaitForResponse())
    {
        logIfOpen ("WaitForResponse: PROGRAMSTATUS_ERROR_FAILURE");
        return PROGRAMSTATUS_ERROR_FAILURE;
    }

    const uint32_t start = BeginDownload (packets);
    for (uint32_t i = 0; i < packets; ++i)
    {
        m_nProgress = (uint8_t) ((uint64_t) i * 100 / packets);
        if (! unit.WritePacket (row.imageData + (size_t) kBlockSize * i))
        {
            logIfOpen ("WritePacket: PROGRAMSTATUS_ERROR_FAILURE");
            unit.AbortProgramming();
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
        const uint8_t result = OLWaitForCompletion (OL_PACKET_TIMEOUT_MS, false, false);
        if (result != 0)
        {
            logIfOpen (packetFailureLine (i, result));
            unit.AbortProgramming();
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
    }
    LogDownloadTime (start);

    if (eraseModel)
        return OLVerify (packets);

    // Values 56-58 left by an earlier run on this unit object must not pass for this run's; the
    // status display reads them as soon as it sees status 3.
    std::fill_n (unit.m_aRegisters + sysex::kRegProgramState, 3, uint8_t (0));
    unit.SetState (CSysExRegisters::STATE_STATUS_POLLING);
    return PROGRAMSTATUS_PROGRAMMING;
}

int32_t ProgrammingThread::OLVerify (uint32_t packets)
{
    DeviceRecord& row = *m_pDevice;
    CMidiDevice& unit = *row.unit;

    m_nStatus = PROGRAMSTATUS_VERIFYING;
    unit.m_nVerifyBase = kVerifyBase;
    for (uint32_t j = 0; j < packets; ++j)
    {
        m_nProgress = (uint8_t) ((uint64_t) j * 100 / packets);
        std::memset (unit.m_aVerifyData, 0, sizeof (unit.m_aVerifyData));
        unit.m_aRegisters[sysex::kRegProgramFlags] &= (uint8_t) ~CSysExRegisters::REG_PGMSTAT_VERIFY;
        unit.SetState (CSysExRegisters::STATE_VERIFY_READ);
        if (! unit.SendCommand (sysex::kCommandVerifyBlock))
        {
            logIfOpen ("RequestVerifyPacket Failed!");
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
        if (OLWaitForCompletion (OL_PACKET_TIMEOUT_MS, true, false) != CSysExRegisters::REG_PGMSTAT_VERIFY)
        {
            logIfOpen ("Wait for Verify Packet Failed!");
            return PROGRAMSTATUS_ERROR_TIMEOUT;
        }
        if (! OLVerifyPacket (unit.m_aVerifyData, row.imageData + (size_t) kBlockSize * j))
        {
            logIfOpen (juce::String::formatted ("OLVerifyPacket Failed! Packet %lu of %lu.", (unsigned long) j, (unsigned long) packets));
            return PROGRAMSTATUS_ERROR_FAILURE;
        }
    }
    logIfOpen ("Verify Complete.");
    if (! unit.ActivateAlternateBank())
    {
        logIfOpen ("OLProgramEEPROM: ActivateAlternateBank Failed!");
        return PROGRAMSTATUS_ERROR_FAILURE;
    }
    logIfOpen ("Programming Complete!");
    return PROGRAMSTATUS_COMPLETE;
}

uint8_t ProgrammingThread::OLWaitForCompletion (uint32_t timeoutMs, bool verify, bool showProgress, bool ownAnswer)
{
    CMidiDevice& unit = *m_pDevice->unit;
    if (! unit.WaitForResponse())
    {
        logIfOpen ("WaitForResponse: DEVICE_TIMEOUT");
        return DEVICE_TIMEOUT;
    }

    const uint32_t start = tyvoMillis();
    for (;;)
    {
        // Closing the application ends the run here rather than after the remaining transfer.
        if (threadShouldExit())
        {
            logIfOpen ("OLWaitForCompletion: Stopped!");
            return DEVICE_TIMEOUT;
        }
        const uint32_t elapsed = tyvoMillis() - start;
        if (showProgress)
            m_nProgress = (uint8_t) std::min<uint64_t> ((uint64_t) elapsed * 100 / timeoutMs, 100);
        if (elapsed > timeoutMs)
        {
            logIfOpen ("OLWaitForCompletion: DEVICE_TIMEOUT");
            return DEVICE_TIMEOUT;
        }

        unit.PollService();
        const uint8_t flags = unit.m_aRegisters[sysex::kRegProgramFlags] & CSysExRegisters::REG_PGMSTAT_FLAGS;
        if (flags & CSysExRegisters::REG_PGMSTAT_PGMERR)
            return flags;
        if (verify)
        {
            if (flags & (CSysExRegisters::REG_PGMSTAT_TXERR | CSysExRegisters::REG_PGMSTAT_VERIFY))
                return flags;
        }
        else if (flags & CSysExRegisters::REG_PGMSTAT_TXERR)
            return flags;
        else if (flags == 0)
        {
            if (! ownAnswer)
                return flags;
            // Any reply that spans register 9 writes the mirror: a late answer to an earlier poll,
            // or the other target's report on a shared port. Only the target's answer to a read
            // sent now says it is done; until it does, the wait goes on for its next report.
            uint8_t answered = CSysExRegisters::REG_PGMSTAT_BUSY;
            if (unit.AskProgramFlags (answered) && (answered & CSysExRegisters::REG_PGMSTAT_BUSY) == 0)
                return answered & CSysExRegisters::REG_PGMSTAT_FLAGS;
            unit.m_aRegisters[sysex::kRegProgramFlags] |= CSysExRegisters::REG_PGMSTAT_BUSY;
        }
        tyvoSleep (1);
    }
}

uint32_t ProgrammingThread::SelfProgrammingLimitMs (uint32_t imageSize)
{
    // A unit that programs itself erases its memory and writes every block, as an erase model does
    // while this routine waits on each step: the same budgets (the erase, and one acknowledgement
    // per 128-byte block) bound its own programming, so the limit grows with the image instead of
    // being one figure that a large image could outrun. Image sizes go up to 32 bits (registers
    // 48-51); the limit is held below 2^31 ms so that 32-bit elapsed times still compare.
    const uint64_t packets = ((uint64_t) imageSize + kBlockSize - 1) / kBlockSize;
    const uint64_t limit = OL_ERASE_TIMEOUT_MS + packets * OL_PACKET_TIMEOUT_MS;
    return (uint32_t) std::min<uint64_t> (limit, INT32_MAX);
}

bool ProgrammingThread::OLVerifyPacket (const uint8_t* received, const uint8_t* expected)
{
    return std::memcmp (received, expected, kBlockSize) == 0;
}
