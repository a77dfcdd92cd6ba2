#pragma once

// The command-line switches: CREATEXML, PROM1, PROM2, AUTOUPDATE and "SN=" with a serial number.

#include <cstdint>

#include <juce_core/juce_core.h>

struct CommandLineSwitches
{
    bool createXml = false;
    bool prom1 = false;
    bool prom2 = false;
    bool autoUpdate = false;
    uint32_t serialNumber = 0; // packed; 0 when none was given or the value was refused

    // Set when "SN=" was given with a value that is not a valid serial number.
    bool serialRejected = false;
    juce::String serialText;
};

// Reads the parameter text (the command line without the program path).
CommandLineSwitches parseCommandLine (const juce::String& parameters);

// Packs a ten-character serial text: two hexadecimal digits (model code), then three decimal fields
// of 2, 2 and 4 digits. Returns false, packing nothing, unless each field has all its digits and fits
// its bit field (6, 6 and 12 bits).
bool packSerialNumber (const juce::String& text, uint32_t& packed);

// Sets the process-wide switches (only ever sets, never clears) and keeps a note for the log about a
// refused serial number; the log does not exist yet when the command line is read.
void applyCommandLine (const CommandLineSwitches& switches);

// The notes applyCommandLine kept, in order; taking them clears them.
juce::StringArray takeCommandLineNotes();
