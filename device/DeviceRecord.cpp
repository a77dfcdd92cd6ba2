#include "device/DeviceRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

DeviceRecord::DeviceRecord() = default;

// Widgets go in the reverse of their declaration order, which unique_ptr members give us.
DeviceRecord::~DeviceRecord() = default;
