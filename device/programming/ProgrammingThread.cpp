#include "device/programming/ProgrammingThread.h"

#include "device/DeviceRecord.h"
#include "device/ProcessGlobals.h"

ProgrammingThread::ProgrammingThread (DeviceRecord* row) : juce::Thread ("PCIeProgramThead"), m_pDevice (row)
{
    startThread();
}

ProgrammingThread::~ProgrammingThread()
{
    // The routines look at the stop request between blocks and polls and then close the run on the
    // device (abort, end request); killing the thread instead could cut a driver request in half.
    stopThread (-1);
}

void ProgrammingThread::run()
{
    if (! isCardRow (*m_pDevice))
        OLProgramEEPROM();
    else if (isTalunRow (*m_pDevice))
        TalunProgramEEPROM();
    else
        PCIeProgramEEPROM();
}
