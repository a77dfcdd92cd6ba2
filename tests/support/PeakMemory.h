#pragma once

// How far this process's resident memory grew from the object's making to its highest point since,
// so that a test can bound what a step holds.

#include <fstream>

#include <juce_core/juce_core.h>

class PeakMemory
{
public:
    PeakMemory()
    {
        std::ofstream ("/proc/self/clear_refs") << "5"; // restarts the high-water mark
        start = statusBytes ("VmRSS:");
    }
    juce::int64 growth() const
    {
        return statusBytes ("VmHWM:") - start;
    }

private:
    static juce::int64 statusBytes (const char* key)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith (key))
                return line.fromFirstOccurrenceOf (key, false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }

    juce::int64 start = 0;
};
