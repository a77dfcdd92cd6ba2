#pragma once

// One row of the device table: the device's record, which the programming routines read and write,
// with the widgets that show it. The main component owns its rows; the widgets are held through
// forward-declared JUCE types so that a row's users need not see the window modules.

#include <memory>

#include "device/DeviceRecord.h"

namespace juce
{
class Label;
class ComboBox;
class TextButton;
class ProgressBar;
} // namespace juce

struct DeviceRow : DeviceRecord
{
    DeviceRow();
    ~DeviceRow() override;

    std::unique_ptr<juce::Label> descriptionLabel;
    std::unique_ptr<juce::Label> serialLabel;
    std::unique_ptr<juce::Label> firmwareLabel;
    std::unique_ptr<juce::Label> dateLabel;
    std::unique_ptr<juce::ComboBox> firmwareCombo;
    std::unique_ptr<juce::Label> newDateLabel;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::ProgressBar> progressBar;
};
