/*
 * Runs a Talun card update on the worker thread. If the card has no serial number, and the
 * process-wide one matches the card's model, that number is written first. Next come the image
 * size and the PROM selection, then the image in 128-byte blocks with m_nProgress kept current.
 * The run ends at status 3, after which the card programs itself. TalunGetProgrammingStatus is
 * called from the status display and turns m_nStatus into the card's own numbering. While the card
 * programs it reads the card's bank, and on complete or failure it sends the card's closing
 * command.
 */
#include "device/DeviceRecord.h"
#include "device/PackedSerialNumber.h"
#include "device/ProcessGlobals.h"
#include "device/programming/ProgrammingThread.h"
#include "device/programming/TalunRegisterAccess.h"
#include "platform/clock/MillisecondClock.h"

namespace
{
constexpr uint32_t kBlockSize = 128;
} // namespace

bool ProgrammingThread::TalunProgramEEPROM()
{
    DeviceRecord& row = *m_pDevice;
    TalunRegisterAccess& card = *row.talun;

    // The block count rounds up: an image of 300 bytes gives (300 + 127) / 128 = 3 blocks. An
    // empty image gives 0 blocks, so the loop is skipped and the run still ends at status 3.
    const uint32_t packets = (row.imageSize + kBlockSize - 1) / kBlockSize;
    m_nStatus = PROGRAMSTATUS_WAITING;

    // The serial number is written only when the process holds a valid number, the card holds
    // none, and the model codes match.
    if (isSerialNumber (g_nSerialNumber) && ! isSerialNumber (row.serial) &&
        unpackSerialNumber (g_nSerialNumber).modelCode == row.modelCode)
    {
        logIfOpen ("TalunProgramEEPROM: Writing Serial Number [" + packedSerialText (g_nSerialNumber) + "].");
        // If the write fails, the run stops with status 8 before any PROM is selected. row.serial
        // changes only after a successful write.
        if (! card.WriteSerialNumber (g_nSerialNumber))
        {
            m_nStatus = PROGRAMSTATUS_ERROR_FAILURE;
            return false;
        }
        row.serial = g_nSerialNumber;
    }

    card.SetImageSize (row.imageSize);

    // Choice 2 sends both select commands in turn, because SelectProm ignores any value other than
    // 0 and 1.
    if (row.promChoice == 2)
    {
        logIfOpen ("TalunProgramEEPROM: Programming BOTH PROM1 and PROM2.");
        card.SendCommand (TalunRegisterAccess::CMD_SELECT_PROM1, 0);
        card.SendCommand (TalunRegisterAccess::CMD_SELECT_PROM2, 0);
    }
    else
    {
        logIfOpen ("TalunProgramEEPROM: Programming PROM" + juce::String (row.promChoice + 1) + ".");
        card.SelectProm (row.promChoice);
    }

    const uint32_t start = BeginDownload (packets);

    for (uint32_t i = 0; i < packets; ++i)
    {
        // Progress is taken before block i, in 64 bits so that i * 100 cannot overflow. With 3
        // blocks it reads 0, 33 and 66, and it never reaches 100 here.
        m_nProgress = (uint8_t) ((uint64_t) i * 100 / packets);

        // The stop request is checked before each block, and it takes the same abort path as a
        // failed block.
        const bool stopRequested = threadShouldExit();
        if (stopRequested || ! card.WritePacket (row.imageData + (size_t) kBlockSize * i))
        {
            logIfOpen (stopRequested ? "TalunProgramEEPROM: Stopped before the download ended."
                                     : "WritePacket: PROGRAMSTATUS_ERROR_FAILURE");
            card.AbortProgramming();
            m_nStatus = PROGRAMSTATUS_ERROR_FAILURE;
            return false;
        }
    }

    LogDownloadTime (start);

    // The card programs the image by itself from here; the status display follows its bank bytes.
    m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    // True means the download finished, not that the card has programmed the image.
    return true;
}

void ProgrammingThread::TalunGetProgrammingStatus (uint8_t& state, uint8_t& progress, uint8_t& error)
{
    TalunRegisterAccess& card = *m_pDevice->talun;
    state = progress = error = 0;

    // The status is read once, so a change made by the worker during this call affects the next
    // call.
    switch (m_nStatus.load())
    {
        // Each call made while the status stays at 8 or 5 sends the abort or finish command again.
        case PROGRAMSTATUS_ERROR_FAILURE:
            card.SendCommand (TalunRegisterAccess::CMD_ABORT, 0);
            error = 4;
            break;
        case PROGRAMSTATUS_COMPLETE:
            card.SendCommand (TalunRegisterAccess::CMD_FINISH, 0);
            state = TalunRegisterAccess::STATE_DONE;
            break;
        case PROGRAMSTATUS_DOWNLOADING:
            // During the download the card is not asked; state 1 and the thread's own progress
            // stand in for it.
            state = 1;
            progress = m_nProgress;
            break;
        case PROGRAMSTATUS_PROGRAMMING: card.GetProgramStatus (state, progress, error); break;
        // All other statuses report zero for state, progress and error.
        default: break;
    }
}
