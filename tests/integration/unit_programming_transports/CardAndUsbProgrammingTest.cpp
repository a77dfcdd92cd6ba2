// Programming through the card driver's MIDI port (the simulated driver serving the driver socket,
// its adapter's MIDI port wired to a simulated unit) and through a USB MIDI port pair (the
// simulated port set), each found by the real transport and programmed from the programming thread
// on the real clock.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "integration/unit_programming/ProgrammingRig.h"
#include "device/DeviceRecord.h"
#include "device/programming/ProgrammingThread.h"
#include "device/unit/CMidiDevice.h"
#include "integration/transport/TransportHarnesses.h"
#include "sim/unit/UnitProgrammingEngine.h"

namespace
{

template <class Harness>
void programThrough (const char* name)
{
    SCOPED_TRACE (name);
    ScopedFileLog log;
    Harness h;
    h.unit->load (sim::orelle16());

    CMidiDevice unit;
    ASSERT_TRUE (unit.Attach (&h.get(), 0));

    const Bytes file = imageOf (24 * 1024 + 77);
    DeviceRecord row;
    row.kind = h.get().GetType();
    row.unit = &unit;
    row.deviceId = 38;
    loadImage (row, file);

    EXPECT_EQ (runAndTime (row, std::string ("an Orelle 16 through ") + name), PROGRAMSTATUS_COMPLETE) << log.text();
    EXPECT_EQ (h.unit->programming()->image (sim::ProgramTarget::Unit, 1), programmedAs (file));
    EXPECT_EQ (h.unit->refusals(), std::vector<std::string> {});
}

TEST (TransportProgramming, ThroughTheCardsMidiPort) { programThrough<DriverHarness> ("the card's MIDI port"); }
TEST (TransportProgramming, ThroughUsbMidi) { programThrough<UsbHarness> ("USB MIDI"); }
} // namespace
