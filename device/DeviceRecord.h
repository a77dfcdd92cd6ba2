#pragma once

// One row of the device table. Shared by the programming routines and the application, so its
// widgets are held through forward-declared JUCE types and device/ never needs app/.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

namespace juce
{
class Label;
class ComboBox;
class TextButton;
class ProgressBar;
} // namespace juce

class CMixerAPI;
class CMidiDevice;
class TalunRegisterAccess;
struct FirmwareEntry;

struct DeviceRecord
{
    DeviceRecord();
    ~DeviceRecord();

    DeviceRecord (const DeviceRecord&) = delete;
    DeviceRecord& operator= (const DeviceRecord&) = delete;

    uint8_t kind = 0; // 0 card, 1 driver MIDI unit, 2 USB MIDI unit, 3 network unit, 5 other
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

    std::unique_ptr<juce::Label> descriptionLabel;
    std::unique_ptr<juce::Label> serialLabel;
    std::unique_ptr<juce::Label> firmwareLabel;
    std::unique_ptr<juce::Label> dateLabel;
    std::unique_ptr<juce::ComboBox> firmwareCombo;
    std::unique_ptr<juce::Label> newDateLabel;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::ProgressBar> progressBar;

    double progress = 0.0;
    bool done = false;
    std::vector<FirmwareEntry*> candidates;
    FirmwareEntry* selected = nullptr;
    juce::MemoryBlock image;
    uint8_t promChoice = 0; // 0 PROM1, 1 PROM2, 2 both
    const uint8_t* imageData = nullptr;
    uint32_t imageSize = 0;
    // Written by a card's programming thread while the status display reads them.
    std::atomic<uint8_t> pcieState { 0 };
    std::atomic<uint8_t> pcieProgress { 0 };
    bool autoUpdate = false;
};
