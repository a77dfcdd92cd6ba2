/*
 * Paints the tab buttons of a two-tab bar and the outline of a group component through the Tyvo
 * look and feel. Pixels and recorded glyphs are checked for shading, outline strips, text font and
 * fading, the title gap and title shortening. The best tab width and the extras button are
 * compared against a plain LookAndFeel_V4. layOut creates the tabs only once per fixture, so tests
 * that lay out several depths reuse the same tabs and whatever state they were left in.
 */
#include "unit/lookandfeel/LookAndFeelFixture.h"

namespace
{
// Each tab's own colour; the front tab shows it flat, as 0x40 grey.
const juce::Colour tabColour (0xff404040);

class TabsAndGroupTest : public LookAndFeelFixture
{
protected:
    // A bar with two tabs; the first is in front.
    explicit TabsAndGroupTest() : bar (juce::TabbedButtonBar::TabsAtTop) {}

    // The tabs are added only when the bar is empty, so later calls only change the bar's depth.
    void layOut (int depth)
    {
        if (bar.getNumTabs() == 0)
        {
            bar.addTab ("One", tabColour, -1);
            bar.addTab ("Two", tabColour, -1);
            // Tab 0 is in front; tab 1 is behind.
            bar.setCurrentTabIndex (0);
        }
        bar.setBounds (0, 0, 400, depth);
    }

    std::unique_ptr<Canvas> paintTab (int index, bool mouseOver = false)
    {
        // getTabButton returns a pointer, and it is dereferenced without a check, so the index
        // must exist.
        auto& button = *bar.getTabButton (index);
        // The canvas has the button's size, so coordinates are local to the button.
        auto canvas = std::make_unique<Canvas> (button.getWidth(), button.getHeight());
        lookAndFeel.drawTabButton (button, canvas->g, mouseOver, false);
        return canvas;
    }

    juce::TabbedButtonBar bar;
};

// A tab behind is shaded from 0x51 at the top to 0x49 at the bottom, the same across its width;
// the front tab is flat. At the top both have outline strips on top and at the sides, none below.
TEST_F (TabsAndGroupTest, BackTabsAreShadedLightlyAndTheFrontTabIsFlat)
{
    layOut (30);

    const struct
    {
        int index;
        juce::uint8 top, bottom;
    } cases[] = { { 1, 0x51, 0x49 }, { 0, 0x40, 0x40 } };

    // The expected colour where the half-transparent outline 0x808e989b lies over a pixel of the
    // given grey.
    const auto outlineOver = [] (juce::uint8 grey)
    { return juce::Colour::greyLevel (grey / 255.0f).overlaidWith (juce::Colour (0x808e989b)); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // Checks are made within the active area, not the whole button.
        const auto area = bar.getTabButton (c.index)->getActiveArea();
        const auto canvas = paintTab (c.index);
        // Eight pixels in from each side, clear of the side outlines.
        const auto left = area.getX() + 8, right = area.getRight() - 8;

        for (const auto x : { left, right })
        {
            // Just below the top outline row the shading starts at the case's top grey; the last
            // row of the area holds the bottom grey.
            EXPECT_TRUE (coloursMatch (canvas->at (x, area.getY() + 1), juce::Colour::greyLevel (c.top / 255.0f), 1)) << x;
            EXPECT_TRUE (coloursMatch (canvas->at (x, area.getBottom() - 1), juce::Colour::greyLevel (c.bottom / 255.0f), 1)) << x;
            // The top row is the outline drawn over the top grey, with a tolerance of 2 for
            // blending.
            EXPECT_TRUE (coloursMatch (canvas->at (x, area.getY()), outlineOver (c.top), 2)) << x;
        }
        const auto middle = area.getCentreY();
        // Equal pixels at the left and right columns of the middle row show that the shading does
        // not vary across the width.
        EXPECT_EQ (canvas->at (left, middle), canvas->at (right, middle));
        // Each side column must be the outline over the grey just inside it; that grey is read
        // from the red channel, which equals the others for a grey pixel.
        EXPECT_TRUE (coloursMatch (canvas->at (area.getX(), middle), outlineOver (canvas->at (area.getX() + 1, middle).getRed()), 2));
        EXPECT_TRUE (
            coloursMatch (canvas->at (area.getRight() - 1, middle), outlineOver (canvas->at (area.getRight() - 2, middle).getRed()), 2));
    }
}

TEST_F (TabsAndGroupTest, TabTextIsInTheMainFontAtAnyDepthAndFadesWhenDisabled)
{
    const struct
    {
        const char* name;
        int depth;
        bool enabled, mouseOver;
        juce::Colour barTextColour;
        juce::Colour expected;
    } cases[] = {
        { "shallow", 20, true, false, {}, juce::Colours::white.withMultipliedAlpha (0.8f) },
        { "deep, under the mouse", 60, true, true, {}, juce::Colours::white },
        { "disabled", 30, false, false, {}, juce::Colours::white.withMultipliedAlpha (0.3f) },
        { "disabled, colour set on the bar", 30, false, false, juce::Colours::red, juce::Colours::red },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // layOut is called again for each case, and the tabs, the bar colour and the enabled state
        // all carry over from the previous case.
        layOut (c.depth);
        // A default Colour is transparent and stands for no colour on the bar; removeColour clears
        // a colour a previous case set.
        if (! c.barTextColour.isTransparent())
            bar.setColour (juce::TabbedButtonBar::tabTextColourId, c.barTextColour);
        else
            bar.removeColour (juce::TabbedButtonBar::tabTextColourId);
        // The enabled state persists on the button, so every case sets it.
        bar.getTabButton (1)->setEnabled (c.enabled);

        const auto canvas = paintTab (1, c.mouseOver);
        expectAllGlyphsInMainFont (canvas->context);
        for (const auto& glyph : canvas->context.glyphs)
            EXPECT_EQ (glyph.colour, c.expected);
    }
}

// The best width is still measured in the framework's depth-dependent font.
TEST_F (TabsAndGroupTest, BestTabWidthIsTheFrameworksMeasure)
{
    layOut (30);
    // A plain framework look and feel serves as the reference for the width measure.
    juce::LookAndFeel_V4 framework;
    for (const auto depth : { 20, 30, 60 })
        EXPECT_EQ (lookAndFeel.getTabButtonBestWidth (*bar.getTabButton (1), depth),
                   framework.getTabButtonBestWidth (*bar.getTabButton (1), depth))
            << depth;
}

TEST_F (TabsAndGroupTest, ExtrasButtonIsNamedTabsInEveryLanguage)
{
    // The mapping translates both "Additional Items" and "tabs".
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: German\n\"Additional Items\" = \"Weitere\"\n\"tabs\" = \"Reiter\"\n", false));

    std::unique_ptr<juce::Button> ours (lookAndFeel.createTabBarExtrasButton());
    std::unique_ptr<juce::Button> framework (juce::LookAndFeel_V4().createTabBarExtrasButton());
    // The mappings are cleared before any expectation, so they do not reach later tests even when
    // one fails.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    // The framework's button takes its translated name, while ours is named "tabs" and ignores the
    // mapping that exists for it.
    EXPECT_EQ (framework->getName(), "Weitere");
    EXPECT_EQ (ours->getName(), "tabs");
    EXPECT_NE (dynamic_cast<juce::DrawableButton*> (ours.get()), nullptr);
}

class GroupOutlineTest : public LookAndFeelFixture
{
protected:
    // The group is resized and its enabled state set on each call; the title is justified left.
    std::unique_ptr<Canvas> paintGroup (const juce::String& text, bool enabled = true)
    {
        group.setSize (200, 100);
        group.setEnabled (enabled);
        auto canvas = std::make_unique<Canvas> (200, 100);
        lookAndFeel.drawGroupComponentOutline (canvas->g, 200, 100, text, juce::Justification::left, group);
        return canvas;
    }

    juce::GroupComponent group;
};

// A group 200 x 100 titled on the left: a 1-pixel line at x 3 and x 197 (half in each neighbouring
// pixel column), open from x 12 for the title.
TEST_F (GroupOutlineTest, ThinOutlineLeavesAGapForTheTitle)
{
    const auto canvas = paintGroup ("Ports");
    // The row of the top line, taken as the main font's ascent minus 3 and truncated to an int.
    const auto lineRow = (int) (g_pMainFont->getAscent() - 3.0f);

    // Each of these columns holds half of a line, so its alpha is near 128.
    for (const auto x : { 2, 3, 196, 197 })
        EXPECT_NEAR (canvas->alphaAt (x, 50), 128, 8) << x;
    // The columns just outside are empty, so each side line is one pixel wide.
    for (const auto x : { 1, 4, 195, 198 })
        EXPECT_EQ (canvas->alphaAt (x, 50), 0) << x;

    // The top line is present at x 10, before the gap, and at x 150, after the title; x 13 lies
    // inside the gap.
    EXPECT_GT (canvas->alphaAt (10, lineRow), 100);
    EXPECT_GT (canvas->alphaAt (150, lineRow), 100);
    EXPECT_EQ (canvas->alphaAt (13, lineRow), 0);

    expectAllGlyphsInMainFont (canvas->context);
    // The title begins at x 16 or later, inside the gap that opens at x 12.
    EXPECT_GE (canvas->context.glyphs.front().position.x, 16.0f);
    EXPECT_EQ (canvas->context.glyphs.front().colour, juce::Colours::white);
}

TEST_F (GroupOutlineTest, DisabledGroupDrawsLineAndTitleAtHalfAlpha)
{
    const auto canvas = paintGroup ("Ports", false);
    ASSERT_FALSE (canvas->context.pathColours.empty());
    // The first recorded path colour is the outline colour at half alpha.
    EXPECT_EQ (canvas->context.pathColours.front(), juce::Colour (0xff8e989b).withMultipliedAlpha (0.5f));
    ASSERT_FALSE (canvas->context.glyphs.empty());
    EXPECT_EQ (canvas->context.glyphs.front().colour, juce::Colours::white.withMultipliedAlpha (0.5f));
}

// A title wider than the frame: its box is limited to x 12 to 188 and the title shortened.
TEST_F (GroupOutlineTest, LongTitleIsShortenedWithinTheFrame)
{
    const juce::String title ("Firmware images for every module of every unit on this computer");
    const auto canvas = paintGroup (title);

    // Fewer glyphs than non-space characters means the title was shortened.
    EXPECT_LT (canvas->context.glyphs.size(), (size_t) title.removeCharacters (" ").length());
    // In the top 8 rows nothing is drawn left of x 12 or from x 188 on, so the title box stays
    // within those bounds.
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ (canvas->alphaAt (x, y), 0) << x << "," << y;
        for (int x = 188; x < 200; ++x)
            ASSERT_EQ (canvas->alphaAt (x, y), 0) << x << "," << y;
    }
}
} // namespace
