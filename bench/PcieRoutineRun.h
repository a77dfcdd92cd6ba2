#pragma once

// One run of the PCI Express cards' programming routine, as the window's thread runs it, for the
// benchmarks that time it: a DX16e row on an opened driver client with its image, and a whole run.

#include <cstdint>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"

namespace bench
{
constexpr uint8_t kDx16eDeviceId = 40;

inline void preparePcieRow (DeviceRecord& row, CMixerAPI& mixer, const std::vector<uint8_t>& image)
{
    row.mixer = &mixer;
    row.deviceId = kDx16eDeviceId;
    row.promChoice = 1;
    row.imageData = image.data();
    row.imageSize = (uint32_t) image.size();
}

// True when the run ended complete.
inline bool runPcieRoutine (DeviceRecord& row)
{
    ProgrammingThread thread (&row);
    thread.waitForThreadToExit (-1);
    return thread.m_nStatus.load() == PROGRAMSTATUS_COMPLETE;
}
} // namespace bench
