#pragma once

// Process-wide values: the command-line switches and the log. Set once at start-up on the main
// thread and read without locks afterwards.

#include <cstdint>
#include <memory>

#include <juce_core/juce_core.h>

extern bool g_bCreateXML;
extern bool g_bPROM1;
extern bool g_bPROM2;
extern bool g_bAutoUpdate;
extern uint32_t g_nSerialNumber; // a PackedSerialNumber; 0 = none given

// The PROM a scanned row programs: PROM2 (1), or with "PROM1" PROM1 (0), with both switches both (2).
inline uint8_t promChoiceFromSwitches()
{
    return g_bPROM1 ? (g_bPROM2 ? 2 : 0) : 1;
}

extern std::unique_ptr<juce::FileLogger> g_pFileLogger;

// The one way to write a line of the log, for the device layer and the application alike: code may
// run before the log is open or after it is closed, so it logs only when there is one.
inline void logIfOpen (const juce::String& text)
{
    if (g_pFileLogger != nullptr)
        g_pFileLogger->logMessage (text);
}
