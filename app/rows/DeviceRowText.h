#pragma once

// The texts a device row shows and the product names the scans and update checks use.

#include <cstdint>

#include <juce_core/juce_core.h>

// "0a23450123" for a serial of this model; "-" for none (0, 0xFFFFFFFF) or another model's.
juce::String serialNumberText (uint32_t serial, uint8_t modelCode);

// "6.10": major and minor in decimal.
juce::String firmwareVersionText (uint8_t fwHi, uint8_t fwLo);

// "Aug 08, 2019", or "Unknown". A date the device reported as invalid (0xFFFF, 0xFFFFFFFF) is set
// to 0 and flagged, then replaced by the built-in date of VC-TB3 firmware 1.0-1.7.
juce::String firmwareDateText (uint32_t& firmwareDate, uint8_t deviceId, uint8_t fwHi, uint8_t fwLo, bool& reportedInvalid);

// Name of a DeviceID or of a unit's 16-bit model; "Unknown! [xxxx]" otherwise (in one static
// buffer that the next unknown value overwrites).
const char* getProductName (uint16_t value);
