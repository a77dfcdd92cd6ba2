#include "app/rows/DeviceRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

DeviceRow::DeviceRow() = default;

// Widgets go in the reverse of their declaration order, which unique_ptr members give us.
DeviceRow::~DeviceRow() = default;
