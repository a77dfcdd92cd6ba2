/*
 * Paints progress bars, a scroll bar thumb and a bar slider through the Tyvo look and feel onto a
 * Canvas. It then checks single pixels, alpha values and the glyphs the canvas records. The
 * spinner arc and the stripe offset are checked as pure functions of the millisecond counter. The
 * fixture keeps one ProgressBar, which paintBar resizes, optionally recolours and hands to
 * drawProgressBar together with the progress value under test.
 */
#include "unit/lookandfeel/LookAndFeelFixture.h"

#include "lookandfeel/ProgressAnimation.h"

namespace
{
// Colours set by a black and white paint stay on the shared bar for later paints in the same test.
class ProgressAndScrollTest : public LookAndFeelFixture
{
protected:
    // A bar of the given size painted through the look and feel at one progress value.
    std::unique_ptr<Canvas> paintBar (int width, int height, double progress, const juce::String& text = {}, bool blackAndWhite = false)
    {
        // The bar and the canvas get the same size, so canvas coordinates are bar coordinates.
        bar.setSize (width, height);
        if (blackAndWhite)
        {
            bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::black);
            bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::white);
        }
        auto canvas = std::make_unique<Canvas> (width, height);
        lookAndFeel.drawProgressBar (canvas->g, bar, width, height, progress, text);
        return canvas;
    }

    // Declared before bar because bar's constructor takes a reference to it, and members are
    // initialised in declaration order.
    double value = 0.0;
    juce::ProgressBar bar{ value };
};

TEST_F (ProgressAndScrollTest, RowBarFillsItsLeftPartWithinTheRoundedBackground)
{
    // An 88 x 24 bar at half: the fill should end near x 44.
    const auto canvas = paintBar (88, 24, 0.5, "50%");

    // x 22 lies in the filled half and shows the foreground colour from the scheme table; x 66
    // lies in the unfilled half and shows the background colour.
    EXPECT_EQ (canvas->at (22, 12), juce::Colour (0xff181f22));
    EXPECT_EQ (canvas->at (66, 12), juce::Colour (0xff162933));
    // Both ends are rounded with radius 12, the fill clipped to the background's shape.
    EXPECT_LT (canvas->alphaAt (0, 0), 64);
    // The opposite corner must be mostly transparent too, so the rounding applies at both ends.
    EXPECT_LT (canvas->alphaAt (87, 23), 64);

    ASSERT_FALSE (canvas->context.glyphs.empty());
    for (const auto& glyph : canvas->context.glyphs)
    {
        // The percentage text is drawn at 14.4 rather than the main font's 16, so isMainFont must
        // fail for every glyph.
        EXPECT_FLOAT_EQ (glyph.font.getHeight(), 14.4f);
        EXPECT_FALSE (isMainFont (glyph.font));
    }
}

// In black and white: a determinate bar is plain along its middle row, stripes mix both colours.
TEST_F (ProgressAndScrollTest, OnlyValuesOutsideZeroToOneShowStripes)
{
    // 0 and 1 are the ends of the determinate range and draw plain; -1 and 1.01 lie outside it and
    // must draw stripes.
    const struct
    {
        double progress;
        bool striped;
        juce::Colour plain;
    } cases[] = {
        { 0.0, false, juce::Colours::black },
        { 1.0, false, juce::Colours::white },
        { -1.0, true, {} },
        { 1.01, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.progress);
        // The black and white flag sets black as the background and white as the foreground. An
        // empty bar is then all black along the row and a full one all white.
        const auto canvas = paintBar (88, 24, c.progress, {}, true);

        int dark = 0, light = 0;
        // Columns 12 to 75 stay clear of the ends, which are rounded with radius 12 on a bar 24
        // high.
        for (int x = 12; x < 76; ++x)
        {
            const auto pixel = canvas->at (x, 12);
            if (! c.striped)
            {
                // A fatal assertion here ends the whole test at the first wrong pixel, not just
                // this case.
                ASSERT_EQ (pixel, c.plain) << x;
            }
            // Dark and light pixels are counted for every case, but the counts are checked only
            // for striped ones.
            dark += pixel.getBrightness() < 0.1f ? 1 : 0;
            light += pixel.getBrightness() > 0.8f ? 1 : 0;
        }
        if (c.striped)
        {
            // Over 10 of the 64 sampled pixels must be dark and over 10 light, so both colours
            // really appear.
            EXPECT_GT (dark, 10);
            EXPECT_GT (light, 10);
        }
    }
}

// The form follows the shape: a square bar is a hollow ring, any other a filled bar.
TEST_F (ProgressAndScrollTest, SquareBarsSpinAsARing)
{
    const struct
    {
        int width, height;
        // Squares of 30 and 24 are rings; one pixel more in either direction makes a filled bar.
        bool ring;
    } cases[] = { { 30, 30, true }, { 31, 30, false }, { 30, 31, false }, { 24, 24, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto canvas = paintBar (c.width, c.height, 0.5);
        // The centre pixel is empty only for a ring.
        EXPECT_EQ (canvas->alphaAt (c.width / 2, c.height / 2) == 0, c.ring);
        // The pixel two rows below the top in the middle column is fully opaque in both forms.
        EXPECT_EQ (canvas->alphaAt (c.width / 2, 2), 255);
    }
}

TEST_F (ProgressAndScrollTest, SpinnerArcAndStripesFollowTheMillisecondCounter)
{
    const struct
    {
        juce::uint32 ms;
        float start, end, rotation;
    } arcs[] = {
        { 0, 0.0f, 22.5f, 0.0f },
        { 1000, 100.0f, 157.5f, 1.9635f },
        { 2000, 235.0f, 537.5f, 3.9270f },
        { 3600, 0.0f, 22.5f, 0.0f },
    };

    for (const auto& c : arcs)
    {
        SCOPED_TRACE (c.ms);
        // spinnerArcAt depends only on the millisecond value; at 3600 ms it returns the same arc
        // as at 0.
        const auto arc = spinnerArcAt (c.ms);
        EXPECT_NEAR (arc.startDegrees, c.start, 1e-3);
        EXPECT_NEAR (arc.endDegrees, c.end, 1e-3);
        EXPECT_NEAR (arc.rotationRadians, c.rotation, 1e-4);
    }

    // A bar 24 high has stripes 48 wide that move one pixel every 15 ms.
    const struct
    {
        juce::uint32 ms;
        int offset;
    } stripes[] = { { 0, 0 }, { 14, 0 }, { 15, 1 }, { 719, 47 }, { 720, 0 } };

    for (const auto& c : stripes)
        EXPECT_EQ (stripeOffsetAt (c.ms, 48), c.offset) << c.ms;
    // A stripe width of 0 yields offset 0.
    EXPECT_EQ (stripeOffsetAt (1000, 0), 0);
}

// A vertical bar 8 wide with its thumb at 20, 40 long: the thumb is (1, 21, 6, 38), barely rounded.
TEST_F (ProgressAndScrollTest, ScrollThumbIsInsetByOneAndBrightensSlightlyUnderTheMouse)
{
    // true makes the scroll bar vertical.
    juce::ScrollBar scrollBar (true);
    // A black thumb makes the brightening under the mouse measurable as 0xff171717.
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::black);

    for (const auto mouseOver : { false, true })
    {
        SCOPED_TRACE (mouseOver);
        Canvas canvas (8, 100);
        // The scroll bar spans 0, 0, 8, 100 and is vertical, with its thumb starting at 20 and 40
        // long; the mouse is over it in one pass, and the button is never down.
        lookAndFeel.drawScrollbar (canvas.g, scrollBar, 0, 0, 8, 100, true, 20, 40, mouseOver, false);

        EXPECT_EQ (canvas.at (4, 40), juce::Colour (mouseOver ? 0xff171717 : 0xff000000));
        // Columns 0 and 7 and rows 20 and 59 lie outside the inset thumb and stay empty.
        for (const auto& [x, y] : { std::pair (0, 40), std::pair (7, 40), std::pair (4, 20), std::pair (4, 59) })
            EXPECT_EQ (canvas.alphaAt (x, y), 0) << x << "," << y;
        // Columns 1 and 6 and rows 21 and 58 are the thumb's outermost pixels and are fully
        // covered.
        for (const auto& [x, y] : { std::pair (1, 40), std::pair (6, 40), std::pair (4, 21), std::pair (4, 58) })
            EXPECT_EQ (canvas.alphaAt (x, y), 255) << x << "," << y;
        // A corner radius of 2 leaves the pixel next to the corner nearly full.
        EXPECT_GT (canvas.alphaAt (1, 22), 200);
    }
}

TEST_F (ProgressAndScrollTest, BarSliderShowsItsValueWithoutAnOutline)
{
    // A LinearBar slider with no text box, so only the bar itself is drawn.
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 100, 20);
    Canvas canvas (100, 20);
    // The slider position is 60 within a range of 0 to 100, so the fill should reach about x 60 of
    // 100.
    lookAndFeel.drawLinearSlider (canvas.g, 0, 0, 100, 20, 60.0f, 0.0f, 100.0f, juce::Slider::LinearBar, slider);

    // Both the middle and the very left edge of the fill carry the fill colour, so nothing is
    // drawn over it at the edge.
    EXPECT_EQ (canvas.at (30, 10), juce::Colour (0xff181f22));
    EXPECT_EQ (canvas.at (0, 10), juce::Colour (0xff181f22));
    // Past the fill, the middle, top and bottom rows and the right edge are all transparent: no
    // track or outline is drawn there.
    for (const auto& [x, y] : { std::pair (80, 10), std::pair (99, 10), std::pair (80, 0), std::pair (80, 19) })
        EXPECT_EQ (canvas.alphaAt (x, y), 0) << x << "," << y;
}
} // namespace
