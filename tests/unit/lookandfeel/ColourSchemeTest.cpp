/*
 * Checks the colours of the Tyvo look and feel. Its starting scheme is its own dark scheme, which
 * matches the framework's dark scheme in every UI colour except widgetBackground. Its grey scheme
 * is the framework's. The colour IDs it answers through findColour hold the values in the table.
 * Each test builds a GUI initialiser before the look and feel.
 */
#include <gtest/gtest.h>

#include "lookandfeel/LookAndFeel_Tyvo.h"

namespace
{
using Scheme = juce::LookAndFeel_V4::ColourScheme;
using UIColour = Scheme::UIColour;

TEST (LookAndFeelTyvo, SchemeDiffersFromTheFrameworkDarkSchemeInWidgetBackgroundOnly)
{
    // Declared first, so it is constructed before the look and feel and destroyed after it.
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;

    const auto tyvo = lookAndFeel.getCurrentColourScheme();
    // Right after construction the current scheme already equals the static dark scheme, so no
    // call is needed to install it.
    EXPECT_TRUE (tyvo == LookAndFeel_Tyvo::getDarkColourScheme());

    const auto framework = juce::LookAndFeel_V4::getDarkColourScheme();
    // Walks every UIColour by index up to numColours, so any colour added to the enum is compared
    // as well.
    for (int i = 0; i < UIColour::numColours; ++i)
    {
        // The index is cast back to the enum so it can be compared with widgetBackground and
        // passed to getUIColour.
        const auto colour = (UIColour) i;
        if (colour == UIColour::widgetBackground)
            EXPECT_EQ (tyvo.getUIColour (colour).getARGB(), 0xff162933u);
        else
            EXPECT_EQ (tyvo.getUIColour (colour), framework.getUIColour (colour)) << i;
    }

    // Only the dark scheme is changed; the grey scheme must still equal the framework's one entry
    // for entry.
    EXPECT_TRUE (LookAndFeel_Tyvo::getGreyColourScheme() == juce::LookAndFeel_V4::getGreyColourScheme());
}

TEST (LookAndFeelTyvo, ColourTableComesFromTheTyvoScheme)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;

    // Each entry pairs a colour ID with the ARGB value findColour must return for it; the
    // 0x00000000 entries expect fully transparent colours.
    const struct
    {
        int id;
        juce::uint32 argb;
    } table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff323e44 },
        { juce::DocumentWindow::textColourId, 0xffffffff },
        { juce::TextButton::buttonColourId, 0xff162933 },
        { juce::TextButton::buttonOnColourId, 0xff181f22 },
        { juce::TextButton::textColourOffId, 0xffffffff },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::ToggleButton::textColourId, 0xffffffff },
        { juce::ToggleButton::tickColourId, 0xffffffff },
        { juce::ToggleButton::tickDisabledColourId, 0x80ffffff },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::Label::outlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xffffffff },
        { juce::Label::textWhenEditingColourId, 0xffffffff },
        { juce::ComboBox::backgroundColourId, 0xff162933 },
        { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::arrowColourId, 0xffffffff },
        { juce::ComboBox::outlineColourId, 0xff8e989b },
        { juce::ComboBox::buttonColourId, 0xff8e989b },
        { juce::ComboBox::focusedOutlineColourId, 0xff8e989b },
        { juce::PopupMenu::backgroundColourId, 0xff323e44 },
        { juce::PopupMenu::textColourId, 0xffffffff },
        { juce::PopupMenu::headerTextColourId, 0xffffffff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff181f22 },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::ScrollBar::thumbColourId, 0xff42a2c8 },
        { juce::ScrollBar::backgroundColourId, 0x00000000 },
        { juce::ScrollBar::trackColourId, 0x00000000 },
        { juce::ProgressBar::backgroundColourId, 0xff162933 },
        { juce::ProgressBar::foregroundColourId, 0xff181f22 },
        { juce::AlertWindow::backgroundColourId, 0xff162933 },
        { juce::AlertWindow::textColourId, 0xffffffff },
        { juce::AlertWindow::outlineColourId, 0xff8e989b },
        { juce::TooltipWindow::backgroundColourId, 0xff181f22 },
        { juce::TooltipWindow::textColourId, 0xffffffff },
        { juce::TooltipWindow::outlineColourId, 0x00000000 },
        { juce::TextEditor::backgroundColourId, 0xff162933 },
        { juce::TextEditor::highlightColourId, 0x6642a2c8 },
        { juce::TabbedButtonBar::tabOutlineColourId, 0x808e989b },
        { juce::TabbedButtonBar::frontOutlineColourId, 0xff8e989b },
        { juce::GroupComponent::outlineColourId, 0xff8e989b },
        { juce::GroupComponent::textColourId, 0xffffffff },
    };

    // On failure the ID is printed in hex, so the failing entry can be found in the table.
    for (const auto& entry : table)
        EXPECT_EQ (lookAndFeel.findColour (entry.id).getARGB(), entry.argb) << std::hex << entry.id;
}
} // namespace
