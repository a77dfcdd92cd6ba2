/*
 * Checks that LookAndFeel_Tyvo's dark colour scheme equals the framework's dark scheme except for
 * the widget background, and that its grey scheme equals the framework's. It also checks that the
 * component colours it reports follow from that scheme. Each test holds a
 * ScopedJuceInitialiser_GUI for as long as the look-and-feel lives.
 */
#include <gtest/gtest.h>

#include "lookandfeel/LookAndFeel_Tyvo.h"

namespace
{
using Scheme = juce::LookAndFeel_V4::ColourScheme;
using UIColour = Scheme::UIColour;

TEST (LookAndFeelTyvo, SchemeDiffersFromTheFrameworkDarkSchemeInWidgetBackgroundOnly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;

    const auto tyvo = lookAndFeel.getCurrentColourScheme();
    EXPECT_TRUE (tyvo == LookAndFeel_Tyvo::getDarkColourScheme());

    const auto framework = juce::LookAndFeel_V4::getDarkColourScheme();
    // Walks every UIColour by index up to numColours, so a colour added to the framework's
    // enumeration is compared too.
    for (int i = 0; i < UIColour::numColours; ++i)
    {
        const auto colour = (UIColour) i;
        if (colour == UIColour::widgetBackground)
            EXPECT_EQ (tyvo.getUIColour (colour).getARGB(), 0xff162933u);
        else
            EXPECT_EQ (tyvo.getUIColour (colour), framework.getUIColour (colour)) << i;
    }

    EXPECT_TRUE (LookAndFeel_Tyvo::getGreyColourScheme() == juce::LookAndFeel_V4::getGreyColourScheme());
}

TEST (LookAndFeelTyvo, ColourTableComesFromTheTyvoScheme)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;

    // Expected ARGB values per component colour ID. Several of them repeat the widget background
    // 0xff162933 checked above.
    const struct
    {
        int id;
        juce::uint32 argb;
    } table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff323e44 },
        { juce::TextButton::buttonColourId, 0xff162933 },
        { juce::TextButton::buttonOnColourId, 0xff181f22 },
        { juce::ToggleButton::tickDisabledColourId, 0x80ffffff },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xff162933 },
        { juce::ComboBox::outlineColourId, 0xff8e989b },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff181f22 },
        { juce::ScrollBar::thumbColourId, 0xff42a2c8 },
        { juce::ProgressBar::backgroundColourId, 0xff162933 },
        { juce::ProgressBar::foregroundColourId, 0xff181f22 },
        { juce::AlertWindow::backgroundColourId, 0xff162933 },
        { juce::AlertWindow::outlineColourId, 0xff8e989b },
        { juce::TextEditor::backgroundColourId, 0xff162933 },
        { juce::TextEditor::highlightColourId, 0x6642a2c8 },
        { juce::TabbedButtonBar::tabOutlineColourId, 0x808e989b },
    };

    for (const auto& entry : table)
        EXPECT_EQ (lookAndFeel.findColour (entry.id).getARGB(), entry.argb) << std::hex << entry.id;
}
} // namespace
