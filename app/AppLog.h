#pragma once

// The application's log file: where it lives, its run header and the system banner.

#include <juce_core/juce_core.h>

namespace AppLog
{
// "TyvoFirmware.log" in the Tyvo folder of the user application data folder.
juce::File logFile();

// Application name, version and build date, as the run header shows them.
juce::String welcomeText();

// One entry of ten lines describing the machine, the program and the user's language.
juce::String systemBanner();

// Opens the log (trimming the file to its last 128 KiB first), makes it the current logger and
// stores it in g_pFileLogger, which logIfOpen (device/ProcessGlobals.h) writes every line to.
void open();

// Detaches and deletes the log.
void close();
} // namespace AppLog
