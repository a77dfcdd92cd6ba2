#pragma once

// One remote unit attached through the real CMidiDevice to the simulated unit on the fake transport,
// with a row to program it from the programming thread as the update start leaves it: the unit in
// state 2 and the image in a buffer padded to whole kilobytes.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/unit/CMidiDevice.h"
#include "sim/unit/UnitProfiles.h"
#include "sim/unit/UnitProgrammingEngine.h"
#include "support/FakeClock.h"
#include "support/FakeUnitTransport.h"
#include "support/ScopedFileLog.h"

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint8_t kOrelle16 = 38;
constexpr uint8_t kVcDante = 21;
constexpr uint8_t kBank1 = 0x80; // register 9's bank bit

// An Orelle 16 with a VC-DANTE module in its slot, each running the bank given.
inline sim::UnitProfile orelle16WithDante (bool unitOnBank1, bool moduleOnBank1)
{
    sim::UnitProfile p = sim::withModule (sim::orelle16(), sim::module::Dante, 3, 1, 2);
    p.bankFlags = unitOnBank1 ? kBank1 : 0;
    p.moduleBankFlags = moduleOnBank1 ? kBank1 : 0;
    return p;
}

inline Bytes imageOf (size_t size, uint8_t seed = 1)
{
    Bytes b (size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b)
    {
        x = x * 1103515245u + 12345u;
        v = (uint8_t) (x >> 16);
    }
    return b;
}

// The image as the unit keeps it: the file followed by the padding of its last block.
inline Bytes programmedAs (const Bytes& file)
{
    Bytes b = file;
    b.resize ((file.size() + 127) / 128 * 128, 0);
    return b;
}

// The image in the row as the update start puts it there: a buffer padded to whole kilobytes.
inline void loadImage (DeviceRecord& row, const Bytes& file)
{
    row.image.replaceAll (file.data(), file.size());
    row.image.setSize ((file.size() + 1023) / 1024 * 1024, true);
    row.imageData = static_cast<const uint8_t*> (row.image.getData());
    row.imageSize = (uint32_t) file.size();
}

// Runs the row's update from the state the update start leaves, on the real clock, and prints its
// wall time; the final status.
inline int32_t runAndTime (DeviceRecord& row, const std::string& what)
{
    row.unit->SetState (CSysExRegisters::STATE_PROGRAMMING);
    const auto start = std::chrono::steady_clock::now();
    ProgrammingThread thread (&row);
    if (! thread.waitForThreadToExit (60000))
        ADD_FAILURE() << "the run did not end";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    std::cout << "programming " << what << ", " << (row.imageSize + 127) / 128 << " blocks: " << ms << " ms\n";
    return thread.m_nStatus.load();
}

// expected appear in lines in this order (other lines may come between).
inline ::testing::AssertionResult inOrder (const Lines& lines, const Lines& expected)
{
    size_t at = 0;
    for (const auto& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    if (at == expected.size())
        return ::testing::AssertionSuccess();
    std::string all;
    for (const auto& l : lines)
        all += "\n  " + l;
    return ::testing::AssertionFailure() << "missing \"" << expected[at] << "\" in:" << all;
}

// Runs one update of the row to its end, from protocol state startState (-1 leaves the unit as it
// is); the thread, for its final status and progress.
inline std::unique_ptr<ProgrammingThread> runToEnd (DeviceRecord& row, CMidiDevice& unit, uint8_t deviceId, const Bytes& file,
                                                    uint8_t promChoice = 1, int startState = 2, uint8_t kind = 3)
{
    row.kind = kind;
    row.unit = &unit;
    row.deviceId = deviceId;
    row.promChoice = promChoice;
    loadImage (row, file);
    if (startState >= 0)
        unit.SetState ((uint8_t) startState);
    auto thread = std::make_unique<ProgrammingThread> (&row);
    EXPECT_TRUE (thread->waitForThreadToExit (30000));
    return thread;
}

struct ProgrammingRig
{
    explicit ProgrammingRig (const sim::UnitProfile& profile, uint8_t transportType = 3) : simUnit (profile), transport (transportType)
    {
        transport.addConnection (&simUnit);
        EXPECT_TRUE (unit.Attach (&transport, 0));
        simUnit.clearLog();
    }

    void setFaults (const sim::ProgrammingFaults& f)
    {
        simUnit.programming()->setFaults (f);
    }

    Bytes image (sim::ProgramTarget target, int slot)
    {
        return simUnit.programming()->image (target, slot);
    }
    bool hasImage (sim::ProgramTarget target, int slot)
    {
        return simUnit.programming()->hasImage (target, slot);
    }

    // Runs one update of the row to its end; startState -1 leaves the unit as it is.
    int32_t run (uint8_t deviceId, const Bytes& file, uint8_t promChoice = 1, int startState = 2, uint8_t kind = 3)
    {
        thread.reset();
        thread = runToEnd (row, unit, deviceId, file, promChoice, startState, kind);
        return thread->m_nStatus.load();
    }

    // Polls as the status display does after status 3 until the unit reports done; its error byte.
    int finishSelfProgramming()
    {
        for (int i = 0; i < 200000; ++i)
        {
            uint8_t state = 0, progress = 0, error = 0;
            unit.GetProgramStatus (state, progress, error);
            if (state == 6)
                return error;
        }
        ADD_FAILURE() << "the unit never finished";
        return -1;
    }

    static Lines linesOf (const ScopedFileLog& fileLog)
    {
        juce::StringArray a;
        a.addLines (fileLog.text());
        Lines out;
        for (const auto& l : a)
            out.push_back (l.toStdString());
        return out;
    }
    Lines logLines() const
    {
        return linesOf (log);
    }

    int progress() const
    {
        return thread->m_nProgress.load();
    }

    ScopedFileLog log;
    FakeClock clock;
    sim::SimUnit simUnit;
    FakeUnitTransport transport;
    CMidiDevice unit;
    DeviceRecord row;
    std::unique_ptr<ProgrammingThread> thread;
};
