#pragma once

// Dates as the program writes them, in the log and in the rows: English month abbreviations from a
// fixed table, whatever locale the process runs in (the framework's locale queries leave it in the
// user's, where "%b" would give "sept.").

#include <juce_core/juce_core.h>

// "Sep 04" + afterDay + "2025" for the local date of time: afterDay ", " gives "Sep 04, 2025".
juce::String englishDateText (juce::Time time, const char* afterDay);
