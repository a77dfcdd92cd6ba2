#pragma once

// The program's log as the lines tests look for in it, without the empty ones.

#include "app/AppLog.h"

inline juce::StringArray appLogLines()
{
    juce::StringArray lines;
    lines.addTokens (AppLog::logFile().loadFileAsString(), "\r\n", {});
    lines.removeEmptyStrings();
    return lines;
}
