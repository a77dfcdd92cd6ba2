#pragma once

// Opens the process-wide log on a temporary file for one test and gives back what was written.

#include <juce_core/juce_core.h>

#include "device/ProcessGlobals.h"

class ScopedFileLog
{
public:
    ScopedFileLog() : file (juce::File::createTempFile ("log"))
    {
        g_pFileLogger = std::make_unique<juce::FileLogger> (file, "test");
    }
    ~ScopedFileLog()
    {
        g_pFileLogger.reset();
        file.deleteFile();
    }
    juce::String text() const
    {
        return file.loadFileAsString();
    }
    int count (const juce::String& line) const
    {
        juce::StringArray lines;
        lines.addLines (text());
        int n = 0;
        for (const auto& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }

private:
    juce::File file;
};
