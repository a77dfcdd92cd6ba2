#pragma once

// What the look-and-feel tests share: the look and feel installed as the default and the shared main
// font made from the embedded face, as the main window does, and colour comparisons with a tolerance
// for the renderer's rounding.

#include <gtest/gtest.h>


#include "lookandfeel/LookAndFeel_Tyvo.h"
#include "lookandfeel/SharedFonts.h"
#include "support/MainFont.h"
#include "support/RecordingContext.h"

class LookAndFeelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        g_pMainFont = makeMainFont();
    }

    void TearDown() override
    {
        g_pMainFont.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    static bool isMainFont (const juce::Font& font)
    {
        return font.getTypefaceName() == g_pMainFont->getTypefaceName() && font.getTypefaceStyle() == g_pMainFont->getTypefaceStyle() &&
               font.getHeight() == 16.0f;
    }

    static void expectAllGlyphsInMainFont (const RecordingContext& context)
    {
        ASSERT_FALSE (context.glyphs.empty());
        for (const auto& glyph : context.glyphs)
            EXPECT_TRUE (isMainFont (glyph.font)) << glyph.font.toString();
    }

    // Drawing needs no display. Without DISPLAY (or with an empty one) the framework connects to ":0",
    // which may be another test's private X server that goes away in the middle of this run; no server
    // takes the last display number.
    struct NoDisplay
    {
        NoDisplay()
        {
            setenv ("DISPLAY", ":65535", 1);
        }
    } noDisplay;
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;
};

inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed()) &&
        near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got 0x" << actual.toString() << ", expected 0x" << expected.toString();
}
