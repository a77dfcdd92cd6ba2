#include <gtest/gtest.h>

#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "support/ScopedFileLog.h"

// A row reached by SysEx is dispatched by its kind before its DeviceID is looked at; until units
// can be updated its run ends at once as a failure instead of leaving the row waiting.
TEST (ProgrammingThread, SysExRowsEndAtOnceWithFailure)
{
    for (uint8_t kind : std::initializer_list<uint8_t> { 1, 2, 3, 5 })
    {
        for (uint8_t deviceId : std::initializer_list<uint8_t> { 97, 40 })
        {
            ScopedFileLog log;
            DeviceRecord row;
            row.kind = kind;
            row.deviceId = deviceId;

            ProgrammingThread thread (&row);
            ASSERT_TRUE (thread.waitForThreadToExit (5000));

            EXPECT_EQ (thread.getThreadName(), "PCIeProgramThead");
            EXPECT_EQ (thread.m_nStatus.load(), PROGRAMSTATUS_ERROR_FAILURE) << "kind " << (int) kind;
            EXPECT_EQ (log.count ("OLProgramEEPROM: Updating the firmware of this kind of device is not available."), 1);
        }
    }
}
