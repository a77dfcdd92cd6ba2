#include "device/programming/ProgrammingThread.h"

#include "device/ProcessGlobals.h"

// Units reached by SysEx cannot be updated yet: the run ends at once as a failure, so the row shows
// "Error" instead of waiting forever.
bool ProgrammingThread::OLProgramEEPROM()
{
    logIfOpen ("OLProgramEEPROM: Updating the firmware of this kind of device is not available.");
    m_nStatus = PROGRAMSTATUS_ERROR_FAILURE;
    return false;
}
