#pragma once

// What the installer tells: each line goes to the console and to "TyvoFirmwareInstall.log" in the
// application's log folder, where it outlasts the console window; the log also gets the exit code.

#include <juce_core/juce_core.h>

class InstallerReport
{
public:
    InstallerReport();
    ~InstallerReport();

    // printf-style; the text ends with its own newline, as on the console.
    void line (const char* format, ...) __attribute__ ((format (printf, 2, 3)));
    // A line for the log alone.
    void note (const char* format, ...) __attribute__ ((format (printf, 2, 3)));

    // Logs the exit code and returns it.
    int finish (int exitCode);

    static juce::File logFile();

private:
    void toLog (const char* text);

    juce::File log; // none when the log folder cannot be made
};
