#pragma once

// The application's visual style: the framework's V4 look and feel with a darker widget background.

#include <juce_gui_basics/juce_gui_basics.h>

class LookAndFeel_Tyvo : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_Tyvo();
    ~LookAndFeel_Tyvo() override;

    // The Tyvo scheme; it differs from the framework's dark scheme in widgetBackground only.
    static ColourScheme getDarkColourScheme();
    // Same values as the framework's grey scheme.
    static ColourScheme getGreyColourScheme();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Tyvo)
};
