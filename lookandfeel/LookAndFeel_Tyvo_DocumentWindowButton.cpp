/*
 * Paints a title-bar button in two layers. The disc is always drawn in a fixed grey, over the
 * window scheme's widgetBackground or over plain grey. The glyph is added on top only while the
 * button is highlighted. Being disabled or pressed dims both layers, and the toggle state picks
 * which of the two constructor paths is the glyph.
 */
#include "lookandfeel/LookAndFeel_Tyvo_DocumentWindowButton.h"

#include "lookandfeel/LookAndFeel_Tyvo.h"

namespace
{
const juce::Colour discColour (0xff67747b);
const juce::Colour dimmedDiscColour (0x9967747b);
constexpr float dimmedGlyphAlpha = 0.6f;

// Fractions of the button height left free around the disc and around the glyph.
constexpr float discMargin = 0.23f;
constexpr float glyphMargin = 0.35f;

// A window on another look and feel keeps the framework's neutral grey behind the disc.
juce::Colour backgroundFor (juce::Component& button)
{
    // Only the nearest enclosing ResizableWindow counts, and only if its look and feel is a
    // LookAndFeel_Tyvo; a button with no such window gets grey.
    if (auto* window = button.findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* tyvo = dynamic_cast<LookAndFeel_Tyvo*> (&window->getLookAndFeel()))
            return tyvo->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);

    return juce::Colours::grey;
}
} // namespace

LookAndFeel_Tyvo_DocumentWindowButton::LookAndFeel_Tyvo_DocumentWindowButton (const juce::String& name, juce::Colour c,
                                                                              const juce::Path& normal, const juce::Path& toggled) :
    juce::Button (name),
    colour (c), normalShape (normal), toggledShape (toggled)
{
}

void LookAndFeel_Tyvo_DocumentWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    g.fillAll (backgroundFor (*this));

    const auto h = getHeight();
    // A centred square as tall as the button: for a 40×28 button it runs from x 6 to 34, so a wide
    // button still gets a round disc.
    const auto square = juce::Rectangle<int> ((getWidth() - h) / 2, 0, h, h).toFloat();
    const auto dimmed = ! isEnabled() || shouldDrawButtonAsDown;

    juce::Path disc;
    disc.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    g.setColour (dimmed ? dimmedDiscColour : discColour);
    // With h 28 the square loses 0.23×28 = 6.44 on each side, leaving a disc about 15.1 across;
    // scale-to-fit keeps the unit circle round.
    g.fillPath (disc, disc.getTransformToScaleToFit (square.reduced (discMargin * (float) h), true));

    if (! shouldDrawButtonAsHighlighted)
        return;

    const auto& glyph = getToggleState() ? toggledShape : normalShape;
    g.setColour (dimmed ? colour.withAlpha (dimmedGlyphAlpha) : colour);
    // The glyph box loses 0.35×28 = 9.8 per side at h 28, about 8.4 across, so the glyph sits
    // inside the disc.
    g.fillPath (glyph, glyph.getTransformToScaleToFit (square.reduced (glyphMargin * (float) h), true));
}
