#pragma once

// A simulated driver on a temporary socket, the real stand-in and driver client in front of it, the
// process log on a temporary file and one card row to program. The fake clock drives both the
// routines' waits and the simulated cards' timelines.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "device/programming/TalunRegisterAccess.h"
#include "sim/driver/SimulatedDriver.h"
#include "support/FakeClock.h"
#include "support/NoMalformedRequests.h"
#include "support/ScopedFileLog.h"
#include "support/TempFolder.h"

class CardProgrammingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (driver.start());
        ASSERT_EQ (mixer.Open(), 0);
        savedSerial = g_nSerialNumber;
        g_nSerialNumber = 0;
    }

    void TearDown() override
    {
        current = nullptr;
        thread.reset();
        driver.onRequest = nullptr;
        EXPECT_TRUE (noMalformedRequests (driver));
        g_nSerialNumber = savedSerial;
        mixer.CloseMixerDevice();
        driver.stop();
    }

    // An image file of the given length and, as the update start does for the Talun, a buffer
    // enlarged to whole kilobytes so that the last block can be sent whole.
    void loadImage (DeviceRecord& row, uint32_t size, bool enlarge)
    {
        juce::Random random (size);
        file.resize (size);
        for (auto& b : file)
            b = (uint8_t) random.nextInt (256);

        row.image.replaceAll (file.data(), file.size());
        if (enlarge && size % 1024 != 0)
            row.image.setSize ((size / 1024 + 1) * 1024, true);
        row.imageData = static_cast<const uint8_t*> (row.image.getData());
        row.imageSize = size;
    }

    // Runs the row's routine on its thread to the end and gives back the status it left.
    int32_t runToEnd (DeviceRecord& row)
    {
        thread = std::make_unique<ProgrammingThread> (&row);
        current = thread.get();
        EXPECT_TRUE (thread->waitForThreadToExit (20000)) << "the run never ended";
        return thread->m_nStatus.load();
    }

    // A fault on the matching requests from the occurrence-th on; count -1: every one after it.
    static sim::SimFault fault (const char* request, int control = -1, int channel = -1, int occurrence = 1, int count = -1)
    {
        sim::SimFault f;
        f.request = request;
        f.control = control;
        f.channel = channel;
        f.occurrence = occurrence;
        f.count = count;
        return f;
    }

    std::vector<sim::SimRequest> requestsNamed (const std::string& name)
    {
        std::vector<sim::SimRequest> found;
        for (const auto& r : driver.requests())
            if (r.request == name)
                found.push_back (r);
        return found;
    }

    std::vector<sim::SimRequest> setControls (int control)
    {
        std::vector<sim::SimRequest> found;
        for (const auto& r : requestsNamed ("SET_CONTROL"))
            if (r.control == control)
                found.push_back (r);
        return found;
    }

    TempFolder folder;
    ScopedEnv driverDir{ "TYVO_DRIVER_DIR", folder.path };
    sim::SimulatedDriver driver{ folder.path };
    CMixerAPI mixer;
    ScopedFileLog log;
    std::vector<uint8_t> file;
    std::unique_ptr<ProgrammingThread> thread;
    // The thread of the run, for the simulator's request hook, which runs on the driver's threads.
    std::atomic<ProgrammingThread*> current{ nullptr };
    uint32_t savedSerial = 0;
};
