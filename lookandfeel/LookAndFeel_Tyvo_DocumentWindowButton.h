#pragma once

// A title-bar button: a grey disc on the title bar's colour that shows its glyph only while the mouse
// is over it. Owned by the window that asked the look and feel for it.

#include <juce_gui_basics/juce_gui_basics.h>

class LookAndFeel_Tyvo_DocumentWindowButton : public juce::Button
{
public:
    LookAndFeel_Tyvo_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                                           const juce::Path& toggledShape);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour colour;
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Tyvo_DocumentWindowButton)
};
