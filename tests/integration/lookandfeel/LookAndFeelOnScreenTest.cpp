// The look and feel on a real X display (a private Xvfb): a window that was already on screen when it
// was installed, a message box, and a window of the test's own with the widgets the program uses,
// captured from the screen to build/screenshots/ and checked there, with and without the mouse over
// its close button.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "lookandfeel/LookAndFeel_Tyvo.h"
#include "lookandfeel/LookAndFeel_Tyvo_DocumentWindowButton.h"
#include "lookandfeel/SharedFonts.h"
#include "support/ForgivingXErrors.h"
#include "support/MainFont.h"
#include "support/RecordingContext.h"

namespace
{
class LookAndFeelOnScreenTest : public ForgivingWindowSuite
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body, so no window is made when the
        // X server is not up.
        ASSERT_TRUE (xvfb->running());
        // The main font is a global that the message box test compares glyphs against, so it is
        // made before anything draws and released again in TearDown.
        g_pMainFont = makeMainFont();
    }

    void TearDown() override
    {
        // Hands JUCE back its own default before the fixture's lookAndFeel member is destroyed,
        // since members outlive TearDown.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        g_pMainFont.reset();
    }

    static void runMessageLoop (int ms)
    {
        // Processes queued messages for up to ms milliseconds, which lets windows map, repaint and
        // react to pointer moves.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Declared before lookAndFeel, so it is constructed first and destroyed last.
    juce::ScopedJuceInitialiser_GUI gui;
    LookAndFeel_Tyvo lookAndFeel;
};

// What the X server shows in an area of the screen.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    // The image is cleared at the start, so a display that cannot be opened or a failed grab gives
    // a black image of the area's size rather than a crash.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    // Opens a separate connection to the display named by DISPLAY, apart from the one JUCE holds.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return image;

    // Reading the root window returns what the server shows on screen in that area, including the
    // window's own title bar.
    if (auto* captured = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                    (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        // Each pixel value is read as red, green and blue in its low 24 bits, with alpha forced to
        // opaque, as on a 24-bit TrueColor visual.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (captured, x, y) & 0xffffffu))));
        // The image XGetImage allocated is freed here; the display is closed on both paths below.
        XDestroyImage (captured);
    }
    XCloseDisplay (display);
    return image;
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    // TYVO_BINARY_DIR is a compile-time definition; the folder is created if it is missing.
    const auto folder = juce::File (TYVO_BINARY_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // FileOutputStream writes after any existing content, so the old file is deleted first and the
    // PNG replaces the previous run's image.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The window is shown under JUCE's default look and feel, and the Tyvo one is installed while the
// window is alive.
TEST_F (LookAndFeelOnScreenTest, WindowMadeBeforeTheInstallationIsRestyledAtOnce)
{
    juce::DocumentWindow window ("Before", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    window.setBounds (10, 10, 300, 200);
    window.setVisible (true);
    // Proves the buttons start out as JUCE's own, so the checks below show the installation
    // replaced them.
    ASSERT_EQ (dynamic_cast<LookAndFeel_Tyvo_DocumentWindowButton*> (window.getCloseButton()), nullptr);

    // Setting the default notifies the components on the desktop, and the window asks the new look
    // and feel for fresh title-bar buttons.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    for (auto* button : { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() })
    {
        ASSERT_NE (dynamic_cast<LookAndFeel_Tyvo_DocumentWindowButton*> (button), nullptr);
        // Each title-bar button must be square.
        EXPECT_EQ (button->getWidth(), button->getHeight());
    }
    // getRight is exclusive: with a width of 300 the close button must end at 299, one pixel
    // inside the window's edge.
    EXPECT_EQ (window.getCloseButton()->getRight(), window.getWidth() - 1);
}

// The box is painted into a recording canvas rather than grabbed from the screen, so pixels and
// the glyphs drawn can be checked exactly.
TEST_F (LookAndFeelOnScreenTest, MessageBoxDrawsInTheSchemeColours)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::AlertWindow box ("Firmware Update In Progress", "A firmware update is in progress.", juce::MessageBoxIconType::WarningIcon);
    box.addButton ("OK", 1);
    // The box must have laid itself out before it is painted.
    ASSERT_GT (box.getWidth(), 20);

    // The Canvas pairs a Graphics with a recording context: at reads a pixel, and context.glyphs
    // lists each glyph drawn with its colour and font.
    Canvas canvas (box.getWidth(), box.getHeight());
    // Paints the box and its children (title, message and button) into the canvas.
    box.paintEntireComponent (canvas.g, false);

    // Samples the left border halfway down, a point just inside the bottom-left corner and one
    // just inside the top-right corner.
    EXPECT_EQ (canvas.at (0, box.getHeight() / 2), juce::Colour (0xff8e989b));
    EXPECT_EQ (canvas.at (3, box.getHeight() - 3), juce::Colour (0xff162933));
    EXPECT_EQ (canvas.at (box.getWidth() - 4, 3), juce::Colour (0xff162933));

    // Title, message and the button's label are white; the label alone is in the main font. (The box
    // also holds an invisible copy of its message for screen readers.)
    auto visible = 0, inMainFont = 0;
    for (const auto& glyph : canvas.context.glyphs)
    {
        if (glyph.colour.isTransparent())
            continue;
        ++visible;
        EXPECT_EQ (glyph.colour, juce::Colours::white);
        // The bool adds one per glyph in the main typeface at height 16; the two glyphs of "OK"
        // give the expected 2.
        inMainFont += glyph.font.getTypefaceName() == g_pMainFont->getTypefaceName() && glyph.font.getHeight() == 16.0f;
    }
    // Title and message together give well over 40 visible glyphs.
    EXPECT_GT (visible, 40);
    EXPECT_EQ (inMainFont, 2);
}

// The widgets the program shows, and those the look and feel draws though the program shows none.
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        // The two joined buttons share an edge: their bounds, 128 to 208 and 208 to 288, touch
        // where the connected sides meet.
        joinedLeft.setConnectedEdges (juce::Button::ConnectedOnRight);
        joinedRight.setConnectedEdges (juce::Button::ConnectedOnLeft);
        disabled.setEnabled (false);
        toggle.setToggleState (true, juce::dontSendNotification);
        combo.addItem ("Orelle 16 v2.14", 1);
        combo.setSelectedId (1);
        tabs.addTab ("Cards", juce::Colour (0xff404040), -1);
        tabs.addTab ("Units", juce::Colour (0xff404040), -1);
        tabs.setCurrentTabIndex (0);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.6);
        scrollBar.setRangeLimits (0.0, 100.0);
        scrollBar.setCurrentRange (20.0, 30.0);

        // A list of Component pointers is needed because the widgets have different types.
        for (auto* c : std::initializer_list<juce::Component*>{ &update, &joinedLeft, &joinedRight, &disabled, &toggle, &half, &busy, &ring,
                                                                &combo, &group, &tabs, &slider, &scrollBar })
            addAndMakeVisible (c);
        // setSize calls resized, which places every child.
        setSize (640, 360);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3f3f3f));
    }

    void resized() override
    {
        update.setBounds (16, 16, 96, 24);
        joinedLeft.setBounds (128, 16, 80, 24);
        joinedRight.setBounds (208, 16, 80, 24);
        disabled.setBounds (304, 16, 96, 24);
        toggle.setBounds (416, 16, 120, 24);
        half.setBounds (16, 56, 88, 24);
        busy.setBounds (120, 56, 88, 24);
        // The 30-pixel ring is raised 3 pixels so its centre, 53 + 15 = 68, lines up with that of
        // the 24-high row at 56 + 12 = 68.
        ring.setBounds (224, 53, 30, 30);
        combo.setBounds (272, 56, 160, 24);
        slider.setBounds (448, 56, 160, 24);
        tabs.setBounds (16, 100, 300, 30);
        group.setBounds (16, 150, 300, 120);
        scrollBar.setBounds (600, 100, 8, 200);
    }

    juce::TextButton update{ "Update" }, joinedLeft{ "Left" }, joinedRight{ "Right" }, disabled{ "Disabled" };
    juce::ToggleButton toggle{ "Hebrew" };
    // The progress bars keep references to these values, so the values are declared, and so
    // constructed, before the bars; a negative value makes a JUCE bar draw as busy, with no fill.
    double halfValue = 0.5, busyValue = -1.0, ringValue = -1.0;
    juce::ProgressBar half{ halfValue }, busy{ busyValue }, ring{ ringValue };
    juce::ComboBox combo;
    juce::GroupComponent group{ "group", "Ports" };
    juce::TabbedButtonBar tabs{ juce::TabbedButtonBar::TabsAtTop };
    juce::Slider slider{ juce::Slider::LinearBar, juce::Slider::NoTextBox };
    juce::ScrollBar scrollBar{ true };
};

TEST_F (LookAndFeelOnScreenTest, WindowOnScreenShowsTheTitleBarButtonsAndBars)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    Gallery gallery;
    juce::DocumentWindow window ("Look and feel", juce::Colour (0xff3f3f3f), juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    // With resize set to true the window takes the gallery's 640 by 360 content size; the gallery
    // is not owned, so the window does not delete it.
    window.setContentNonOwned (&gallery, true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    // Gives the window time to be mapped and painted before it is grabbed.
    runMessageLoop (1500);

    const auto bounds = window.getScreenBounds();
    const auto close = window.getCloseButton()->getScreenBounds();
    const auto shot = grabScreen (bounds);
    saveScreenshot (shot, "look-and-feel-window.png");

    // Turns screen coordinates into pixel coordinates in a grab of the window, by subtracting the
    // window's top-left corner.
    const auto at = [&bounds] (const juce::Image& image, juce::Point<int> p)
    { return image.getPixelAt (p.x - bounds.getX(), p.y - bounds.getY()); };
    // 100 pixels left of the close button and 3 down lies in the title bar itself.
    EXPECT_EQ (at (shot, { close.getX() - 100, close.getY() + 3 }), juce::Colour (0xff162933));
    EXPECT_EQ (at (shot, close.getCentre()), juce::Colour (0xff67747b));
    // The 88-pixel bar at 0.5 is filled to about 44 pixels, so x 20 falls in the filled part and x
    // 70 (the next check) in the empty part.
    EXPECT_EQ (at (shot, gallery.half.getScreenPosition() + juce::Point<int> (20, 12)), juce::Colour (0xff181f22));
    EXPECT_EQ (at (shot, gallery.half.getScreenPosition() + juce::Point<int> (70, 12)), juce::Colour (0xff162933));

    // The glyph appears once the pointer is over the button.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Moves the real pointer through the X server, so JUCE sees a genuine enter event on the
    // button; XFlush sends the request before the connection closes.
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, close.getCentreX(), close.getCentreY());
    XFlush (display);
    XCloseDisplay (display);

    juce::Image hovered;
    // Polls up to 50 times, 100 ms of message loop each, about 5 seconds, and keeps the first grab
    // whose button centre shows the hover colour.
    for (int i = 0; i < 50 && ! hovered.isValid(); ++i)
    {
        runMessageLoop (100);
        auto candidate = grabScreen (bounds);
        if (at (candidate, close.getCentre()) == juce::Colour (0xff0f202a))
            hovered = candidate;
    }
    ASSERT_TRUE (hovered.isValid()) << "the close button never showed its glyph";
    saveScreenshot (hovered, "look-and-feel-window-hover.png");

    // Detaches the non-owned gallery before the window and the gallery go out of scope.
    window.clearContentComponent();
}
} // namespace
