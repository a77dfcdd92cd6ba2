/*
 * Draws with the fixture's look and feel onto small canvases and checks alpha, colours and the
 * glyphs recorded in the canvas context. The tests cover the font the font queries return, corner
 * rounding from connected edges, the body colour for each button state, where the outline falls,
 * where a toggle puts its tick box and label, and the popup item highlight. Each case builds its
 * own component and canvas, so nothing drawn carries over; the tick box test reuses one recorder,
 * which each draw overwrites.
 */
#include "unit/lookandfeel/LookAndFeelFixture.h"

namespace
{
using ButtonsTest = LookAndFeelFixture;

TEST_F (ButtonsTest, FontOperationsAnswerTheSharedMainFontWhateverTheSize)
{
    juce::TextButton button;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("One", juce::Colours::grey, -1);

    // Sizes reach well past a button's height; the answer must be the main font at each of them.
    for (const auto size : { 20, 24, 60, 100 })
    {
        SCOPED_TRACE (size);
        EXPECT_TRUE (isMainFont (lookAndFeel.getTextButtonFont (button, size)));
        EXPECT_TRUE (isMainFont (lookAndFeel.getTabButtonFont (*bar.getTabButton (0), (float) size)));
    }
    EXPECT_TRUE (isMainFont (lookAndFeel.getPopupMenuFont()));
}

// Corners are sampled one pixel in from each corner: opaque where the corner is square, nearly
// empty where it is rounded with radius 6.
TEST_F (ButtonsTest, OnlyLeftAndRightConnectionsRoundTheFreeSides)
{
    const struct
    {
        const char* name;
        int flags;
        // Square on both sides unless exactly one of left or right is connected; then the free
        // opposite side is rounded, and top or bottom connections change nothing.
        bool squareLeft, squareRight;
    } cases[] = {
        { "unconnected", 0, true, true },
        { "connected on the left", juce::Button::ConnectedOnLeft, true, false },
        { "connected on the right", juce::Button::ConnectedOnRight, false, true },
        { "connected on both sides", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, true, true },
        { "connected on top only", juce::Button::ConnectedOnTop, true, true },
        { "connected at the bottom only", juce::Button::ConnectedOnBottom, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        button.setSize (96, 24);
        button.setConnectedEdges (c.flags);
        Canvas canvas (96, 24);
        lookAndFeel.drawButtonBackground (canvas.g, button, juce::Colour (0xff162933), false, false);

        // Rows 1 and 22 and columns 1 and 94 sit one pixel inside the corners of the 96 by 24
        // button.
        for (const auto y : { 1, 22 })
        {
            EXPECT_EQ (canvas.alphaAt (1, y) == 255, c.squareLeft) << (int) canvas.alphaAt (1, y);
            EXPECT_EQ (canvas.alphaAt (94, y) == 255, c.squareRight) << (int) canvas.alphaAt (94, y);
            // A rounded corner must be under half alpha, not merely short of opaque.
            EXPECT_TRUE (c.squareLeft || canvas.alphaAt (1, y) < 128);
            EXPECT_TRUE (c.squareRight || canvas.alphaAt (94, y) < 128);
        }
    }
}

TEST_F (ButtonsTest, BodyColourFollowsTheButtonsState)
{
    // The body is the given colour with saturation times 0.9; hover contrasts it by 0.05, pressing
    // by 0.2, and disabling halves its alpha.
    const auto base = juce::Colour (0xff162933).withMultipliedSaturation (0.9f);
    const struct
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::Colour body;
    } cases[] = {
        { "plain", true, false, false, base },
        { "under the mouse", true, true, false, base.contrasting (0.05f) },
        { "pressed under the mouse", true, true, true, base.contrasting (0.2f) },
        { "disabled", false, false, false, base.withMultipliedAlpha (0.5f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        button.setSize (96, 24);
        button.setEnabled (c.enabled);
        Canvas canvas (96, 24);
        lookAndFeel.drawButtonBackground (canvas.g, button, juce::Colour (0xff162933), c.highlighted, c.down);

        // A half-clear pixel loses a little to premultiplication.
        EXPECT_TRUE (coloursMatch (canvas.at (48, 12), c.body, c.enabled ? 1 : 3));
    }
}

// With a clear body only the outline shows: one pixel wide, straddling the pixel edge half a pixel in.
TEST_F (ButtonsTest, OutlineRunsHalfAPixelInsideTheEdge)
{
    juce::TextButton button;
    button.setSize (96, 24);
    Canvas canvas (96, 24);
    // A transparent body leaves only the outline to sample at mid-height, row 12.
    lookAndFeel.drawButtonBackground (canvas.g, button, juce::Colours::transparentBlack, false, false);

    // Columns 0, 1, 94 and 95 each get half the outline's coverage; 2 and 93, just inside, stay
    // clear.
    const struct
    {
        int x;
        bool half;
    } columns[] = { { 0, true }, { 1, true }, { 2, false }, { 93, false }, { 94, true }, { 95, true } };

    for (const auto& column : columns)
    {
        SCOPED_TRACE (column.x);
        const auto pixel = canvas.at (column.x, 12);
        // Allows 2 either side of 128 for rounding of the half coverage.
        EXPECT_NEAR (pixel.getAlpha(), column.half ? 128 : 0, 2);
        if (column.half)
        {
            // Alpha is forced to 255 so only the outline's RGB is compared.
            EXPECT_TRUE (coloursMatch (pixel.withAlpha ((juce::uint8) 255), juce::Colour (0xff8e989b), 2));
        }
    }
}

// Records where the tick box goes instead of drawing it.
class TickBoxRecorder : public LookAndFeel_Tyvo
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled, bool, bool) override
    {
        box = { x, y, w, h };
        wasTicked = ticked;
        wasEnabled = enabled;
    }

    juce::Rectangle<float> box;
    // wasEnabled starts true, so the disabled case shows that the flag came through.
    bool wasTicked = false, wasEnabled = true;
};

TEST_F (ButtonsTest, ToggleButtonPlacesItsTickBoxByHeightAndLabelsInTheMainFont)
{
    // Each box is centred vertically: (16 − 13.2) / 2 = 1.4 and (30 − 16.5) / 2 = 6.75, with x
    // fixed at 4.
    const struct
    {
        int height;
        juce::Rectangle<float> box;
        bool enabled;
    } cases[] = {
        { 16, { 4.0f, 1.4f, 13.2f, 13.2f }, true },
        { 30, { 4.0f, 6.75f, 16.5f, 16.5f }, false },
    };

    TickBoxRecorder recorder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        juce::ToggleButton button ("Hebrew");
        button.setSize (120, c.height);
        button.setToggleState (true, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        Canvas canvas (120, c.height);
        // Drawing the toggle calls the overridden drawTickBox, so the recorder holds this draw's
        // box and flags.
        recorder.drawToggleButton (canvas.g, button, false, false);

        EXPECT_NEAR (recorder.box.getX(), c.box.getX(), 1e-4);
        EXPECT_NEAR (recorder.box.getY(), c.box.getY(), 1e-4);
        EXPECT_NEAR (recorder.box.getWidth(), c.box.getWidth(), 1e-4);
        EXPECT_NEAR (recorder.box.getHeight(), c.box.getHeight(), 1e-4);
        EXPECT_TRUE (recorder.wasTicked);
        EXPECT_EQ (recorder.wasEnabled, c.enabled);

        expectAllGlyphsInMainFont (canvas.context);
        // The label starts 10 past the rounded box width: 13.2 rounds to 13, giving x 23 for the
        // 16-high button.
        EXPECT_FLOAT_EQ (canvas.context.glyphs.front().position.x, (float) (juce::roundToInt (c.box.getWidth()) + 10));
        // A disabled label is white at half alpha.
        EXPECT_EQ (canvas.context.glyphs.front().colour, juce::Colours::white.withMultipliedAlpha (c.enabled ? 1.0f : 0.5f));
    }
}

TEST_F (ButtonsTest, PopupMenuItemUnderTheMouseIsWhiteOnTheHighlightColour)
{
    for (const auto highlighted : { false, true })
    {
        SCOPED_TRACE (highlighted);
        Canvas canvas (200, 24);
        // Not a separator, active, not ticked, no submenu, with no shortcut text, icon or text
        // colour.
        lookAndFeel.drawPopupMenuItem (canvas.g, { 0, 0, 200, 24 }, false, true, highlighted, false, false, "Rescan devices", {}, nullptr,
                                       nullptr);

        // Pixel (2, 2) lies inside the item: the highlight colour when highlighted, untouched
        // otherwise, while the text is white in both.
        EXPECT_EQ (canvas.at (2, 2), highlighted ? juce::Colour (0xff181f22) : juce::Colours::transparentBlack);
        expectAllGlyphsInMainFont (canvas.context);
        for (const auto& glyph : canvas.context.glyphs)
            EXPECT_EQ (glyph.colour, juce::Colours::white);
    }
}
} // namespace
