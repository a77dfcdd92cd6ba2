#pragma once

// The UDP ports of a unit on the audio network, shared by the network transport and the simulated
// network unit: the unit takes register messages on its device port (those for its module on the
// alternate port) and sends its replies to the program's local port.

#include <cstdint>

namespace NetworkUnitPorts
{
constexpr uint16_t kDevicePort = 5645;
constexpr uint16_t kAltDevicePort = 5647;
constexpr uint16_t kLocalPort = 5646;
} // namespace NetworkUnitPorts
