#pragma once

// What the program knows of one device of the table and of its programming run: the part of a row
// that the programming routines read and write. The application's row adds the widgets that show
// it, so device/ needs neither app/ nor the window modules.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "device/DeviceIds.h"
#include "device/transport/CMidiInterface.h"

class CMixerAPI;
class CMidiDevice;
class TalunRegisterAccess;
struct FirmwareEntry;

// How a row's device is reached. A unit's row takes its transport's type.
enum : uint8_t
{
    ROW_CARD = 0,
    ROW_DRIVER_MIDI_UNIT = TRANSPORT_DRIVER_MIDI,
    ROW_USB_MIDI_UNIT = TRANSPORT_USB_MIDI,
    ROW_NETWORK_UNIT = TRANSPORT_NETWORK,
    ROW_OTHER_UNIT = 5 // a unit on a transport of another type, or on none
};

struct DeviceRecord
{
    DeviceRecord() = default;
    virtual ~DeviceRecord() = default;

    DeviceRecord (const DeviceRecord&) = delete;
    DeviceRecord& operator= (const DeviceRecord&) = delete;

    uint8_t kind = ROW_CARD;
    CMixerAPI* mixer = nullptr;
    TalunRegisterAccess* talun = nullptr;
    CMidiDevice* unit = nullptr;
    uint16_t adapter = 0;
    uint8_t deviceId = 0;
    uint8_t modelCode = 0;
    uint16_t model = 0;
    uint32_t serial = 0;
    uint8_t fwHi = 0;
    uint8_t fwLo = 0;
    uint32_t firmwareDate = 0;
    uint8_t pcb = 0;
    uint8_t promSelect = 0;
    juce::String description;

    double progress = 0.0;
    bool done = false;
    std::vector<FirmwareEntry*> candidates;
    FirmwareEntry* selected = nullptr;
    juce::MemoryBlock image;
    uint8_t promChoice = 0; // 0 PROM1, 1 PROM2, 2 both
    const uint8_t* imageData = nullptr;
    uint32_t imageSize = 0;
    // Written by a card's programming thread while the status display reads them.
    std::atomic<uint8_t> pcieState{ 0 };
    std::atomic<uint8_t> pcieProgress{ 0 };
    bool autoUpdate = false;
};

// Cards go through driver control requests; every other row is reached by register messages.
inline bool isCardRow (const DeviceRecord& row)
{
    return row.kind == ROW_CARD;
}
// A unit or module on a transport the program knows.
inline bool isUnitRow (const DeviceRecord& row)
{
    return row.kind >= ROW_DRIVER_MIDI_UNIT && row.kind <= ROW_NETWORK_UNIT;
}
inline bool isTalunRow (const DeviceRecord& row)
{
    return isCardRow (row) && row.deviceId == TALUN_DEVICE_ID;
}
