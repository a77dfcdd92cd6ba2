/*
 * Creates the title bar buttons through the Tyvo look and feel and paints them by calling
 * paintButton directly. The tests check where the disc and the glyph sit, how both dim when the
 * button is disabled or pressed, and the maximise shape while toggled. They also check that the
 * background takes the title bar colour only when the parent window uses the Tyvo look. Further
 * tests cover button placement for both sides and the title drawn in the main font. Buttons are
 * made children of a DocumentWindow before painting, because the background depends on the window
 * they sit in.
 */
#include "unit/lookandfeel/LookAndFeelFixture.h"

#include "lookandfeel/LookAndFeel_Tyvo_DocumentWindowButton.h"

namespace
{
// Background colour of the title bar, expected outside the disc.
const juce::Colour titleBarColour (0xff162933);
// Colour of the disc behind the glyph.
const juce::Colour discColour (0xff67747b);
// Colour of the glyph drawn on the disc.
const juce::Colour glyphColour (0xff0f202a);

class WindowButtonsTest : public LookAndFeelFixture
{
protected:
    std::unique_ptr<juce::Button> makeButton (int type, int width, int height)
    {
        // The button is created as a raw pointer and owned here. makeButton resizes it without a
        // null check, so only the three creatable kinds may be passed.
        std::unique_ptr<juce::Button> button (lookAndFeel.createDocumentWindowButton (type));
        button->setSize (width, height);
        return button;
    }

    static void paint (Canvas& canvas, juce::Button& button, bool highlighted, bool down)
    {
        // The reference cast throws std::bad_cast if the look and feel created some other button
        // type.
        dynamic_cast<LookAndFeel_Tyvo_DocumentWindowButton&> (button).paintButton (canvas.g, highlighted, down);
    }
};

TEST_F (WindowButtonsTest, CreatesNamedDiscButtonsForTheThreeKindsOnly)
{
    const struct
    {
        int type;
        const char* name;
    } cases[] = { { juce::DocumentWindow::closeButton, "close" },
                  { juce::DocumentWindow::minimiseButton, "minimise" },
                  { juce::DocumentWindow::maximiseButton, "maximise" },
                  { 3, nullptr },
                  { 0, nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        std::unique_ptr<juce::Button> button (lookAndFeel.createDocumentWindowButton (c.type));
        if (c.name == nullptr)
        {
            EXPECT_EQ (button, nullptr);
            continue;
        }
        // A fatal check, so getName is never reached on a button of the wrong type.
        ASSERT_NE (dynamic_cast<LookAndFeel_Tyvo_DocumentWindowButton*> (button.get()), nullptr);
        EXPECT_EQ (button->getName(), c.name);
    }
}

// A 40 x 24 button: the disc of diameter 12.96 sits in the 24 x 24 square centred in the button, and
// the glyph (here the minimise bar) is 7.2 wide about the same centre, shown only under the mouse.
TEST_F (WindowButtonsTest, DiscAndGlyphSitInTheCentredSquare)
{
    // A window with no title bar buttons of its own, not added to the desktop.
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    auto button = makeButton (juce::DocumentWindow::minimiseButton, 40, 24);
    // The Component version is called, so the button becomes a direct child of the window.
    window.Component::addAndMakeVisible (*button);

    for (const auto hover : { false, true })
    {
        SCOPED_TRACE (hover);
        Canvas canvas (40, 24);
        paint (canvas, *button, hover, false);

        // The centre is (20, 12) and the disc radius is 6.48. These pixel centres lie 7.5 from the
        // centre, outside the disc, so they show the title bar colour.
        for (const auto& [x, y] : { std::pair (12, 12), std::pair (27, 12), std::pair (20, 4), std::pair (20, 19) })
            EXPECT_TRUE (coloursMatch (canvas.at (x, y), titleBarColour, 0)) << x << "," << y;
        // These pixel centres lie 4.5 from the centre, inside the disc, so they show the disc
        // colour even while hovered.
        for (const auto& [x, y] : { std::pair (15, 12), std::pair (24, 12), std::pair (20, 7), std::pair (20, 16) })
            EXPECT_TRUE (coloursMatch (canvas.at (x, y), discColour, 0)) << x << "," << y;

        // The bar spans 20 plus or minus 3.6, which is 16.4 to 23.6. Every pixel from 16 to 23 in
        // row 11 differs from the disc colour only while highlighted.
        for (int x = 16; x <= 23; ++x)
            EXPECT_EQ (canvas.at (x, 11) != discColour, hover) << x;
    }
}

TEST_F (WindowButtonsTest, DiscAndGlyphDimWhenDisabledOrPressed)
{
    // The dimmed disc is the disc colour at alpha 0x99 over the title bar.
    const auto dimDisc = titleBarColour.overlaidWith (juce::Colour (0x9967747b));
    const struct
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::Colour disc, centre;
    } cases[] = {
        { "idle", true, false, false, discColour, discColour },
        { "hover", true, true, false, discColour, glyphColour },
        { "pressed", true, true, true, dimDisc, dimDisc.overlaidWith (juce::Colour (0x990f202a)) },
        { "disabled under the mouse", false, true, false, dimDisc, dimDisc.overlaidWith (juce::Colour (0x990f202a)) },
        { "disabled", false, false, false, dimDisc, dimDisc },
    };

    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    auto button = makeButton (juce::DocumentWindow::closeButton, 100, 100);
    window.Component::addAndMakeVisible (*button);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The enabled state persists on the button, so every case sets it.
        button->setEnabled (c.enabled);
        Canvas canvas (100, 100);
        paint (canvas, *button, c.highlighted, c.down);

        // (50, 30) lies on the disc away from the glyph and (50, 50) at the centre, where the
        // glyph would be drawn.
        EXPECT_TRUE (coloursMatch (canvas.at (50, 30), c.disc, 2));
        EXPECT_TRUE (coloursMatch (canvas.at (50, 50), c.centre, 2));
        // The corner, outside the disc, is never dimmed.
        EXPECT_TRUE (coloursMatch (canvas.at (0, 0), titleBarColour, 0));
    }
}

TEST_F (WindowButtonsTest, BackgroundIsTheTitleBarColourOnlyInsideATyvoWindow)
{
    juce::LookAndFeel_V4 other;
    juce::DocumentWindow tyvoWindow ("tyvo", juce::Colours::black, 0, false);
    juce::DocumentWindow otherWindow ("other", juce::Colours::black, 0, false);
    // Only otherWindow uses the plain framework look; tyvoWindow falls back to the default set by
    // the fixture.
    otherWindow.setLookAndFeel (&other);
    juce::Component noWindow;

    const struct
    {
        const char* name;
        juce::Component& parent;
        // The corner pixel: the title bar colour only under a window on the Tyvo look, otherwise
        // 0xff808080.
        juce::uint32 corner;
    } cases[] = { { "window on the default Tyvo look", tyvoWindow, 0xff162933 },
                  { "window on another look", otherWindow, 0xff808080 },
                  { "no window", noWindow, 0xff808080 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = makeButton (juce::DocumentWindow::closeButton, 30, 24);
        c.parent.addAndMakeVisible (*button);
        Canvas canvas (30, 24);
        paint (canvas, *button, false, false);
        EXPECT_TRUE (coloursMatch (canvas.at (0, 0), juce::Colour (c.corner), 0));
        // The button is detached before it is destroyed at the end of the iteration, so the parent
        // that outlives it never holds a dead child.
        c.parent.removeChildComponent (button.get());
    }
    otherWindow.setLookAndFeel (nullptr);
}

// While the window is full screen the maximise button shows two corner brackets, which leave the
// centre free where the plus crosses.
TEST_F (WindowButtonsTest, MaximiseShowsTheFullScreenShapeWhileToggled)
{
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    auto button = makeButton (juce::DocumentWindow::maximiseButton, 100, 100);
    window.Component::addAndMakeVisible (*button);

    for (const auto toggled : { false, true })
    {
        SCOPED_TRACE (toggled);
        // The toggle state is what selects the full-screen shape.
        button->setToggleState (toggled, juce::dontSendNotification);
        Canvas canvas (100, 100);
        paint (canvas, *button, true, false);
        // Untoggled, the plus crosses the centre in glyph colour; toggled, the brackets leave the
        // centre in disc colour.
        EXPECT_TRUE (coloursMatch (canvas.at (50, 50), toggled ? discColour : glyphColour, 0));
    }
}

TEST_F (WindowButtonsTest, PlacesSquareButtonsFromTheOuterEnd)
{
    using R = juce::Rectangle<int>;
    const struct
    {
        const char* name;
        int x, y, w, h;
        bool onLeft, withMaximise;
        // On the right, close is at the outer end, for example 1 + 1024 - 25 = 1000, with maximise
        // next to it and minimise beyond. Without maximise, minimise moves up next to close. On
        // the left, the order from x is close, minimise, maximise.
        R close, minimise, maximise;
    } cases[] = {
        { "right, no maximise", 1, 1, 1024, 26, false, false, { 1000, 1, 25, 25 }, { 975, 1, 25, 25 }, {} },
        { "right, all three", 1, 1, 1024, 26, false, true, { 1000, 1, 25, 25 }, { 950, 1, 25, 25 }, { 975, 1, 25, 25 } },
        { "left, all three", 1, 1, 1024, 26, true, true, { 1, 1, 25, 25 }, { 26, 1, 25, 25 }, { 51, 1, 25, 25 } },
        { "height 20 at the top", 0, 0, 200, 20, false, false, { 180, 0, 20, 20 }, { 160, 0, 20, 20 }, {} },
        { "height 26 at y 4", 0, 4, 200, 26, false, false, { 178, 4, 22, 22 }, { 156, 4, 22, 22 }, {} },
    };

    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Plain text buttons are used because only their bounds are read back.
        juce::TextButton close, minimise, maximise;
        // With no maximise button a null pointer is passed, and the maximise button keeps its
        // default empty bounds, which is the {} expected.
        lookAndFeel.positionDocumentWindowButtons (window, c.x, c.y, c.w, c.h, &minimise, c.withMaximise ? &maximise : nullptr, &close,
                                                   c.onLeft);
        EXPECT_EQ (close.getBounds(), c.close);
        EXPECT_EQ (minimise.getBounds(), c.minimise);
        EXPECT_EQ (maximise.getBounds(), c.maximise);
    }
}

TEST_F (WindowButtonsTest, TitleIsDrawnInTheMainFontOnTheTitleBarColour)
{
    const juce::String name ("TyvoFirmware 1.0.7");
    // The title's width in the main font, used to work out where the centred title starts.
    const auto nameWidth = g_pMainFont->getStringWidth (name);
    const struct
    {
        const char* name;
        bool onLeft;
        int spaceX, spaceW;
        int firstGlyphX;
        bool shortened;
    } cases[] = {
        { "on the left", true, 4, 300, 4, false },
        { "centred", false, 4, 300, (400 - nameWidth) / 2, false },
        { "longer than its space", true, 4, 60, 4, true },
    };

    juce::DocumentWindow window (name, juce::Colours::black, 0, false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Canvas canvas (400, 26);
        // The title bar is 400 x 26 with no icon; the title space starts at spaceX and is spaceW
        // wide.
        lookAndFeel.drawDocumentWindowTitleBar (window, canvas.g, 400, 26, c.spaceX, c.spaceW, nullptr, c.onLeft);

        // A pixel near the right end shows that the whole bar is filled with the title bar colour.
        EXPECT_TRUE (coloursMatch (canvas.at (398, 1), titleBarColour, 0));
        expectAllGlyphsInMainFont (canvas.context);
        ASSERT_FALSE (canvas.context.glyphs.empty());
        EXPECT_FLOAT_EQ (canvas.context.glyphs.front().position.x, (float) c.firstGlyphX);
        EXPECT_EQ (canvas.context.glyphs.front().colour, juce::Colours::white);

        // Nothing is drawn past the title space.
        EXPECT_EQ (canvas.context.glyphs.size() < (size_t) name.removeCharacters (" ").length(), c.shortened);
        // Every pixel from the end of the title space to the right edge is still plain title bar
        // colour.
        for (int x = c.spaceX + c.spaceW; x < 400; ++x)
            for (int y = 0; y < 26; ++y)
                ASSERT_EQ (canvas.at (x, y), titleBarColour) << x << "," << y;
    }
}
} // namespace
