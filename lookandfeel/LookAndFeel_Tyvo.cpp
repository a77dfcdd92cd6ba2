/*
 * Draws the application's widgets over the V4 look, taking text from the shared main font and
 * colours from each component's own ids or from the current scheme, which the constructor fills
 * from getDarkColourScheme. Buttons, sliders, tabs and group outlines are painted from their
 * current state alone. The title-bar buttons are built here from glyph paths and placed as squares
 * inside the title bar. Progress bars choose their form by shape, and their animations take their
 * phase from the millisecond counter through stripeOffsetAt and spinnerArcAt, so each repaint
 * draws the frame for that moment.
 */
#include "lookandfeel/LookAndFeel_Tyvo.h"

#include "lookandfeel/LookAndFeel_Tyvo_DocumentWindowButton.h"
#include "lookandfeel/ProgressAnimation.h"
#include "lookandfeel/SharedFonts.h"

namespace
{
using UIColour = juce::LookAndFeel_V4::ColourScheme::UIColour;

// One glyph colour shared by the close, minimise and maximise buttons.
const juce::Colour windowButtonGlyphColour (0xff0f202a);
// Line thickness relative to the glyph paths below, whose segments span 0 to 1.
constexpr float windowButtonGlyphThickness = 0.15f;

constexpr float textButtonCornerSize = 6.0f;
constexpr float scrollThumbCornerSize = 2.0f;
constexpr float scrollThumbHoverBrightening = 0.1f;
// Stroke width in pixels of both the background ring and the moving arc of the circular bar.
constexpr float progressRingThickness = 4.0f;
// Opacity of the tiled foreground image seen through the stripes of an indeterminate bar.
constexpr float stripeOpacity = 0.85f;

// The window creates the shared font before anything of it is measured or painted; the fallback only
// keeps a stray call outside that lifetime from crashing.
juce::Font mainFont()
{
    return g_pMainFont != nullptr ? *g_pMainFont : juce::Font();
}

// Second shape of the maximise button, in a 100-unit space. It is an open corner running from
// (45,100) round the top-left to (100,45), plus a square with its corner at (45,45).
juce::Path fullScreenShape()
{
    juce::Path shape;
    shape.startNewSubPath (45.0f, 100.0f);
    shape.lineTo (0.0f, 100.0f);
    shape.lineTo (0.0f, 0.0f);
    shape.lineTo (100.0f, 0.0f);
    shape.lineTo (100.0f, 45.0f);
    shape.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
    // Stroking replaces the thin lines with their 30-wide outline, so the returned glyph is a
    // filled shape.
    juce::PathStrokeType (30.0f).createStrokedPath (shape, shape);
    return shape;
}
} // namespace

// Built with the Tyvo scheme, the V4 base assigns its whole colour table from it (JUCE 7.0.5 keeps
// that set-up private), so nothing here ever draws with the framework's own dark scheme.
LookAndFeel_Tyvo::LookAndFeel_Tyvo() : juce::LookAndFeel_V4 (getDarkColourScheme()) {}

LookAndFeel_Tyvo::~LookAndFeel_Tyvo() = default;

// Nine colours in the order of the ColourScheme constructor: windowBackground, widgetBackground,
// menuBackground, outline, defaultText, defaultFill, highlightedText, highlightedFill, menuText.
LookAndFeel_Tyvo::ColourScheme LookAndFeel_Tyvo::getDarkColourScheme()
{
    return { 0xff323e44, 0xff162933, 0xff323e44, 0xff8e989b, 0xffffffff, 0xff42a2c8, 0xffffffff, 0xff181f22, 0xffffffff };
}

LookAndFeel_Tyvo::ColourScheme LookAndFeel_Tyvo::getGreyColourScheme()
{
    // Same layout as the dark scheme. The constructor does not use it, so it takes effect only
    // when passed to setColourScheme.
    return { 0xff505050, 0xff424242, 0xff606060, 0xffa6a6a6, 0xffffffff, 0xff21ba90, 0xff000000, 0xffffffff, 0xffffffff };
}

//==============================================================================
void LookAndFeel_Tyvo::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                      bool /*isMouseDown*/)
{
    // The thumb spans the full cross-width of the track and thumbSize along it; the base has
    // already worked out its start and size.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);

    const auto c = scrollbar.findColour (juce::ScrollBar::thumbColourId);
    g.setColour (isMouseOver ? c.brighter (scrollThumbHoverBrightening) : c);
    // Reduced by a pixel on each side so the rounded thumb stays off the track edges; for example,
    // a 10 px wide vertical track gives an 8 px thumb.
    g.fillRoundedRectangle (thumb.reduced (1).toFloat(), scrollThumbCornerSize);
}

//==============================================================================
juce::Font LookAndFeel_Tyvo::getTextButtonFont (juce::TextButton&, int)
{
    return mainFont();
}

void LookAndFeel_Tyvo::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Inset by half a pixel and one pixel smaller, so the 1 px outline falls on whole pixels; a
    // 100x24 button gives 0.5, 0.5, 99, 23. The jmax keeps a zero-sized button from getting a
    // negative size.
    const juce::Rectangle<float> bounds (0.5f, 0.5f, (float) juce::jmax (0, button.getWidth() - 1),
                                         (float) juce::jmax (0, button.getHeight() - 1));

    // Keyboard focus strengthens the colour and no focus mutes it slightly; a disabled button is
    // also drawn half transparent.
    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressed moves the colour further toward contrast than hover does, so the two states stay
    // distinct.
    if (shouldDrawButtonAsDown)
        baseColour = baseColour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (0.05f);

    g.setColour (baseColour);

    // Only left and right joins round off: buttons here are joined in rows, never in columns.
    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();

    // A joined button needs a path with some square corners. addRoundedRectangle's four flags are
    // top-left, top-right, bottom-left, bottom-right, so a joined side loses both of its corners.
    if (flatOnLeft || flatOnRight)
    {
        juce::Path outline;
        outline.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), textButtonCornerSize,
                                     textButtonCornerSize, ! flatOnLeft, ! flatOnRight, ! flatOnLeft, ! flatOnRight);
        g.fillPath (outline);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }
    else
    {
        // An unjoined button is a plain rectangle with square corners; textButtonCornerSize
        // applies only to joined buttons.
        g.fillRect (bounds);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (bounds, 1.0f);
    }
}

void LookAndFeel_Tyvo::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                         bool shouldDrawButtonAsDown)
{
    // fontSize only sizes the tick box, capped at 15; the text uses the main font. For example, a
    // 16 px button gives 12 and a 13.2 px tick box, centred vertically 4 px in from the left.
    const auto fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const auto tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth, button.getToggleState(),
                 button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (mainFont());

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // Text starts 10 px after the rounded tick width, leaves 2 px at the right, and may be fitted
    // over up to 10 lines.
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

juce::Font LookAndFeel_Tyvo::getPopupMenuFont()
{
    return mainFont();
}

//==============================================================================
void LookAndFeel_Tyvo::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                         float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only bar-style sliders are drawn here; every other style is left to the V4 base.
    if (! slider.isBar())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // A bar is its value only: no outline around it.
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // A horizontal bar fills from x to the thumb position: x 0, height 20 and sliderPos 60 give a
    // 60x19 rectangle at y 0.5. A vertical bar fills from sliderPos down to y + height.
    g.fillRect (slider.isHorizontal()
                    ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                    : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) y + ((float) height - sliderPos)));
}

//==============================================================================
juce::Button* LookAndFeel_Tyvo::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;

    // Each glyph is built from line segments in a unit square; close is the two diagonals.
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, windowButtonGlyphThickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, windowButtonGlyphThickness);
        // Close and minimise pass one path twice, while maximise passes its cross and then
        // fullScreenShape.
        return new LookAndFeel_Tyvo_DocumentWindowButton ("close", windowButtonGlyphColour, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, windowButtonGlyphThickness);
        return new LookAndFeel_Tyvo_DocumentWindowButton ("minimise", windowButtonGlyphColour, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, windowButtonGlyphThickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, windowButtonGlyphThickness);
        return new LookAndFeel_Tyvo_DocumentWindowButton ("maximise", windowButtonGlyphColour, shape, fullScreenShape());
    }

    // Any other button type is answered with nullptr.
    return nullptr;
}

void LookAndFeel_Tyvo::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                                      juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton,
                                                      bool positionTitleBarButtonsOnLeft)
{
    // Square buttons that stay inside the title bar when it starts below the window's top border.
    const auto size = juce::jmax (0, juce::jmin (titleBarH, titleBarH - titleBarY));
    const auto step = positionTitleBarButtonsOnLeft ? size : -size;
    // Buttons are placed from the outer end inward: from the left edge going right, or from the
    // right edge going left.
    auto x = positionTitleBarButtonsOnLeft ? titleBarX : titleBarX + titleBarW - size;

    // The close button sits at the outer end on either side.
    juce::Button* const order[] = { closeButton, positionTitleBarButtonsOnLeft ? minimiseButton : maximiseButton,
                                    positionTitleBarButtonsOnLeft ? maximiseButton : minimiseButton };

    for (auto* button : order)
    {
        // A missing button leaves no gap, because x advances only for buttons that are placed.
        if (button == nullptr)
            continue;

        button->setBounds (x, titleBarY, size, size);
        x += step;
    }
}

void LookAndFeel_Tyvo::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                   int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft)
{
    // An empty title bar has nothing to paint.
    if (w * h == 0)
        return;

    const auto isActive = window.isActiveWindow();

    g.setColour (getCurrentColourScheme().getUIColour (UIColour::widgetBackground));
    g.fillAll();

    const auto font = mainFont();
    g.setFont (font);

    auto textW = font.getStringWidth (window.getName());
    auto iconW = 0;
    auto iconH = 0;

    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height, with a 4 px gap after it; a 32x32 icon with a 15
        // px font adds 15 + 4 = 19 px to the title width.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    textW = juce::jmin (titleSpaceW, textW + iconW);
    // A centred title is kept from starting left of the title space, and the check below pulls one
    // that would run past its right end back inside.
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        // An inactive window's icon is drawn at 60% opacity.
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // The text then starts after the icon, in what width the icon leaves.
        textX += iconW;
        textW -= iconW;
    }

    // An explicit text colour, on the window or on this look-and-feel, wins; otherwise the
    // scheme's default text colour is used, so the title follows setColourScheme.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (getCurrentColourScheme().getUIColour (UIColour::defaultText));

    // Shortened with an ellipsis when it still does not fit.
    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Font LookAndFeel_Tyvo::getTabButtonFont (juce::TabBarButton&, float)
{
    return mainFont();
}

void LookAndFeel_Tyvo::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getActiveArea();
    const auto o = button.getTabbedButtonBar().getOrientation();
    const auto bkg = button.getTabBackgroundColour();

    // The selected tab is filled flat with its own colour. The others get a gradient from 0.1
    // brighter at the tab's outer edge to 0.05 brighter at the edge facing the content.
    if (button.getToggleState())
    {
        g.setColour (bkg);
    }
    else
    {
        juce::Point<int> p1, p2;

        switch (o)
        {
            case juce::TabbedButtonBar::TabsAtBottom:
                p1 = area.getBottomLeft();
                p2 = area.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtTop:
                p1 = area.getTopLeft();
                p2 = area.getBottomLeft();
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                p1 = area.getTopRight();
                p2 = area.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                p1 = area.getTopLeft();
                p2 = area.getTopRight();
                break;
        }

        g.setGradientFill (juce::ColourGradient (bkg.brighter (0.1f), p1.toFloat(), bkg.brighter (0.05f), p2.toFloat(), false));
    }

    g.fillRect (area);

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));

    // A 1 px outline goes on every side except the one facing the content; tabs at the top get no
    // bottom line, and so on. r shrinks as each edge is taken, so later lines do not overdraw the
    // corners.
    auto r = area;
    if (o != juce::TabbedButtonBar::TabsAtBottom)
        g.fillRect (r.removeFromTop (1));
    if (o != juce::TabbedButtonBar::TabsAtTop)
        g.fillRect (r.removeFromBottom (1));
    if (o != juce::TabbedButtonBar::TabsAtRight)
        g.fillRect (r.removeFromLeft (1));
    if (o != juce::TabbedButtonBar::TabsAtLeft)
        g.fillRect (r.removeFromRight (1));

    // Text alpha is 1 under the mouse or while pressed, 0.8 otherwise and 0.3 when disabled. The
    // colour contrasts with the tab unless the bar or this look-and-feel sets the front or tab
    // text colour.
    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto textColour = bkg.contrasting().withMultipliedAlpha (alpha);

    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto id = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

        if (bar->isColourSpecified (id))
            textColour = bar->findColour (id);
        else if (isColourSpecified (id))
            textColour = findColour (id);
    }

    const auto textArea = button.getTextArea().toFloat();
    auto length = textArea.getWidth();
    auto depth = textArea.getHeight();

    // On a vertical bar the text runs along the tab's height, so length and depth swap before the
    // layout is made.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = mainFont();
    // Keyboard focus on the tab itself, not on a child, shows as underlined text.
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, textColour);

    juce::TextLayout layout;
    layout.createLayout (text, length);

    juce::AffineTransform t;

    // The layout is drawn at the origin and then moved there. Left-side tabs are rotated to read
    // bottom to top from the text area's bottom-left corner; right-side tabs read top to bottom
    // from its top-right corner.
    switch (o)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            t = t.rotated (-juce::MathConstants<float>::halfPi).translated (textArea.getX(), textArea.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated (juce::MathConstants<float>::halfPi).translated (textArea.getRight(), textArea.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom: t = t.translated (textArea.getX(), textArea.getY()); break;
    }

    g.addTransform (t);
    layout.draw (g, { length, depth });
}

juce::Button* LookAndFeel_Tyvo::createTabBarExtrasButton()
{
    // A fixed name, the same in every language.
    auto* button = juce::LookAndFeel_V4::createTabBarExtrasButton();
    button->setName ("tabs");
    button->setButtonText ("tabs");
    return button;
}

//==============================================================================
void LookAndFeel_Tyvo::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                                  const juce::Justification& position, juce::GroupComponent& group)
{
    constexpr float indent = 3.0f;
    constexpr float textEdgeGap = 4.0f;
    constexpr float textBoxHeight = 15.0f;

    const auto f = mainFont();
    const auto x = indent;
    const auto y = f.getAscent() - 3.0f;
    const auto w = juce::jmax (0.0f, (float) width - x * 2.0f);
    const auto h = juce::jmax (0.0f, (float) height - y - indent);
    // The corner radius is at most 5 px and never more than half the box. For example, width 100,
    // height 60 and ascent 12 give x 3, y 9, w 94, h 48, cs 5.
    const auto cs = juce::jmin (5.0f, w * 0.5f, h * 0.5f);
    const auto cs2 = 2.0f * cs;

    // The title gap is the text width plus 4 px on each side, limited to the straight top edge
    // between the corners; empty text leaves no gap. A 40 px title with the numbers above gives
    // 48.
    const auto textW = text.isEmpty() ? 0.0f
                                      : juce::jlimit (0.0f, juce::jmax (0.0f, w - cs2 - textEdgeGap * 2.0f),
                                                      (float) f.getStringWidth (text) + textEdgeGap * 2.0f);
    auto textX = cs + textEdgeGap;

    // Left titles start 4 px past the corner, centred ones sit in the middle of the straight edge,
    // and right ones end 4 px before the right corner. With w 94, cs 5 and textW 48, a centred
    // title starts at 5 + 18 = 23.
    if (position.testFlags (juce::Justification::horizontallyCentred))
        textX = cs + (w - cs2 - textW) * 0.5f;
    else if (position.testFlags (juce::Justification::right))
        textX = w - cs - textW - textEdgeGap;

    // Left open where the title goes.
    juce::Path p;
    // Starts at the right end of the gap and runs clockwise round all four corners to the gap's
    // left end, so the gap is the only unstroked part. The arcs' angles count clockwise from
    // twelve o'clock.
    p.startNewSubPath (x + textX + textW, y);
    p.lineTo (x + w - cs, y);
    p.addArc (x + w - cs2, y, cs2, cs2, 0.0f, juce::MathConstants<float>::halfPi);
    p.lineTo (x + w, y + h - cs);
    p.addArc (x + w - cs2, y + h - cs2, cs2, cs2, juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi);
    p.lineTo (x + cs, y + h);
    p.addArc (x, y + h - cs2, cs2, cs2, juce::MathConstants<float>::pi, juce::MathConstants<float>::pi * 1.5f);
    p.lineTo (x, y + cs);
    p.addArc (x, y, cs2, cs2, juce::MathConstants<float>::pi * 1.5f, juce::MathConstants<float>::twoPi);
    p.lineTo (x + textX, y);

    const auto alpha = group.isEnabled() ? 1.0f : 0.5f;

    g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
    g.strokePath (p, juce::PathStrokeType (1.0f));

    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
    g.setFont (f);
    // The title is centred across the gap, in a box that starts at the component's top.
    g.drawText (text, juce::roundToInt (x + textX), 0, juce::roundToInt (textW), (int) textBoxHeight, juce::Justification::centred, true);
}

//==============================================================================
void LookAndFeel_Tyvo::drawProgressBar (juce::Graphics& g, juce::ProgressBar& progressBar, int width, int height, double progress,
                                        const juce::String& textToShow)
{
    // The form follows the shape alone: a square bar spins.
    if (width == height)
        drawCircularProgressBar (g, progressBar, textToShow);
    else
        drawLinearProgressBar (g, progressBar, width, height, progress, textToShow);
}

void LookAndFeel_Tyvo::drawLinearProgressBar (juce::Graphics& g, juce::ProgressBar& progressBar, int width, int height, double progress,
                                              const juce::String& textToShow)
{
    const auto background = progressBar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = progressBar.findColour (juce::ProgressBar::foregroundColourId);
    const auto bounds = progressBar.getLocalBounds().toFloat();
    // A corner radius of half the height makes the ends fully round.
    const auto corner = (float) progressBar.getHeight() * 0.5f;

    g.setColour (background);
    g.fillRoundedRectangle (bounds, corner);

    // Only a progress within 0..1 is drawn as a fill; anything else, such as a negative value,
    // gets the moving stripes.
    if (progress >= 0.0 && progress <= 1.0)
    {
        juce::Path shape;
        shape.addRoundedRectangle (bounds, corner);
        // The clip keeps the fill inside the bar's rounded ends however short it is; at 0.25 a 200
        // px bar fills 50 px.
        g.reduceClipRegion (shape);

        g.setColour (foreground);
        g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * (float) progress), corner);
    }
    else if (width > 0 && height > 0)
    {
        // Indeterminate: slanted stripes of the bar's foreground slide along it.
        const auto stripe = height * 2;
        // The stripe period is twice the height, so a 20 px bar has a stripe every 40 px.
        // stripeOffsetAt turns the clock into the current shift within that period.
        const auto position = stripeOffsetAt (juce::Time::getMillisecondCounter(), stripe);

        juce::Path stripes;
        // Each stripe is a parallelogram half a period wide that leans left from top to bottom.
        // The loop runs until past width plus one period, so partial stripes reach the right end.
        for (auto x = (float) -position; x < (float) (width + stripe); x += (float) stripe)
            stripes.addQuadrilateral (x, 0.0f, x + (float) stripe * 0.5f, 0.0f, x, (float) height, x - (float) stripe * 0.5f,
                                      (float) height);

        // The stripes are filled from a transparent image of the rounded bar in the foreground
        // colour, so they take its rounded ends. The inner scope ends the image's Graphics before
        // the image is used as a fill.
        juce::Image fill (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics fillGraphics (fill);
            fillGraphics.setColour (foreground);
            fillGraphics.fillRoundedRectangle (bounds, corner);
        }

        g.setTiledImageFill (fill, 0, 0, stripeOpacity);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        // The text contrasts with both the background and fill colours and is sized at 60% of the
        // bar height.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void LookAndFeel_Tyvo::drawCircularProgressBar (juce::Graphics& g, juce::ProgressBar& progressBar, const juce::String& textToShow)
{
    const auto background = progressBar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = progressBar.findColour (juce::ProgressBar::foregroundColourId);
    // The ring sits 2 px inside the bounds, which is half the 4 px stroke, so the stroke stays
    // within them.
    const auto area = progressBar.getLocalBounds().reduced (2).toFloat();
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto rx = area.getWidth() * 0.5f;
    const auto ry = area.getHeight() * 0.5f;
    // spinnerArcAt gives, for the current time, the arc's start and end in degrees and a rotation
    // for the whole arc.
    const auto arc = spinnerArcAt (juce::Time::getMillisecondCounter());

    juce::Path ring;
    // The full ring in the background colour is the track that the moving arc runs over.
    ring.addCentredArc (cx, cy, rx, ry, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.setColour (background);
    g.strokePath (ring, juce::PathStrokeType (progressRingThickness));

    juce::Path moving;
    moving.addCentredArc (cx, cy, rx, ry, 0.0f, juce::degreesToRadians (arc.startDegrees), juce::degreesToRadians (arc.endDegrees), true);
    // The arc is built from its own start and end angles, then turned about the centre by the
    // rotation.
    moving.applyTransform (juce::AffineTransform::rotation (arc.rotationRadians, cx, cy));
    g.setColour (foreground);
    g.strokePath (moving, juce::PathStrokeType (progressRingThickness));

    if (textToShow.isNotEmpty())
    {
        // The text uses the text button's off colour rather than the bar's, in a 12 px italic
        // font.
        g.setColour (progressBar.findColour (juce::TextButton::textColourOffId));
        g.setFont ({ 12.0f, juce::Font::italic });
        g.drawText (textToShow, area, juce::Justification::centred, false);
    }
}
