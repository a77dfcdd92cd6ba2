/*
 * Storage for the switches and log that the header declares: every switch off, no serial number
 * and an empty log pointer.
 */
#include "device/ProcessGlobals.h"

bool g_bCreateXML = false;
bool g_bPROM1 = false;
bool g_bPROM2 = false;
bool g_bAutoUpdate = false;
uint32_t g_nSerialNumber = 0;

std::unique_ptr<juce::FileLogger> g_pFileLogger;
