#pragma once

// The application's visual style: the framework's V4 look and feel with a darker widget background,
// the shared main font for the text it chooses itself (title, buttons, menus, tabs, groups), grey
// disc window buttons, square text buttons, a thin scroll thumb and progress drawings of its own.
// Holds no fonts: it reads g_pMainFont at each call.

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

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;

    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    juce::Button* createTabBarExtrasButton() override;

    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text, const juce::Justification& position,
                                    juce::GroupComponent&) override;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

private:
    void drawLinearProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                                const juce::String& textToShow);
    void drawCircularProgressBar (juce::Graphics&, juce::ProgressBar&, const juce::String& textToShow);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Tyvo)
};
