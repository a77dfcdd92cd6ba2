#pragma once

// The two warning lines at the bottom of the window, in the user's language.

#include <juce_core/juce_core.h>

struct WarningLines
{
    juce::String line1;  // turn the device off after programming
    juce::String line2;  // close the other applications first
    bool hebrew = false; // needs the Hebrew font
};

// The lines for a two-letter language code, compared exactly; English for any other text.
WarningLines warningLinesFor (const juce::String& language);

// The user's language from the system's locale query; "en" when the query fails.
juce::String userLanguageCode();
