#pragma once

// Firmware image names carry what the image is for: a four-character family tag, the firmware
// number and the PCB revision, e.g. "X16E1507A" = DeviceID 40, firmware 15.7, PCB revision 1.

#include <cstdint>

#include <juce_core/juce_core.h>

// name is the file name without its extension. False, with the outputs untouched, when the tag is
// unknown or the name ends before its PCB letter.
bool parseFirmwareFileName (const juce::String& name, uint8_t& deviceId, uint16_t& firmwareNumber, uint8_t& pcbRev);

// A firmware number n means version n.0 below 100, else (n / 100).(n % 100).
void splitFirmwareNumber (uint16_t firmwareNumber, uint8_t& major, uint8_t& minor);
