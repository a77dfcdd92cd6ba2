#include <gtest/gtest.h>

#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "support/ScopedFileLog.h"

// A row reached by SysEx is dispatched by its kind before its DeviceID is looked at. DeviceID 23 is
// refused by the SysEx routine without touching the unit (there is none here), so a wrong dispatch
// shows as a card routine running on a row without a card.
TEST (ProgrammingThread, SysExRowsRunTheSysExRoutine)
{
    for (uint8_t kind : { uint8_t (1), uint8_t (2), uint8_t (3), uint8_t (5) })
    {
        ScopedFileLog log;
        DeviceRecord row;
        row.kind = kind;
        row.deviceId = 23;

        ProgrammingThread thread (&row);
        ASSERT_TRUE (thread.waitForThreadToExit (5000));

        EXPECT_EQ (thread.getThreadName(), "PCIeProgramThead");
        EXPECT_EQ (thread.m_nStatus.load(), PROGRAMSTATUS_ERROR_FAILURE) << "kind " << (int) kind;
        EXPECT_FALSE (log.text().contains ("PCIe"));
    }
}
