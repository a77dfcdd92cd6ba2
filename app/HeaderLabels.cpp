// MainComponent::createHeaderLabels: the column headers, the hidden application progress bar and
// the two warning lines, built once by the constructor.

#include "app/MainComponent.h"
#include "app/WarningLines.h"
#include "lookandfeel/SharedFonts.h"

namespace
{
// One header label: its text, top-left position, width and alignment. Every label shares
// kLabelHeight.
struct Header
{
    const char* text;
    int x, y, width;
    juce::Justification justification;
};

// The two-line headers stand above the pairs of row columns they name.
const Header headers[] = {
    { "Description", 16, 24, 250, juce::Justification::centredLeft },
    { "Serial Number", 274, 24, 96, juce::Justification::centred },
    { "Current Firmware", 378, 4, 198, juce::Justification::centred },
    { "Revision", 378, 24, 88, juce::Justification::centred },
    { "Date", 474, 24, 120, juce::Justification::centred },
    { "New Firmware", 602, 4, 198, juce::Justification::centred },
    { "Revision", 602, 24, 88, juce::Justification::centred },
    { "Date", 698, 24, 120, juce::Justification::centred },
};

// Height of every header, both warning lines and the progress bar.
constexpr int kLabelHeight = 24;

// A read-only label. A null font leaves the framework's default font in place.
std::unique_ptr<juce::Label> makeFixedLabel (const juce::String& text, const juce::Font* font, juce::Justification justification,
                                             juce::Rectangle<int> bounds)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    if (font != nullptr)
        label->setFont (*font);
    label->setEditable (false, false);
    label->setJustificationType (justification);
    label->setBounds (bounds);
    return label;
}
} // namespace

void MainComponent::createHeaderLabels()
{
    // The table and the label array must both hold eight entries, or the build stops.
    static_assert (std::size (headers) == std::tuple_size_v<decltype (headerLabels)>);
    for (size_t i = 0; i < headerLabels.size(); ++i)
    {
        const auto& h = headers[i];
        // Labels follow the table's order. Paired headers use y 4 for the upper line and y 24 for
        // the lower one.
        headerLabels[i] = makeFixedLabel (h.text, g_pMainFont.get(), h.justification, { h.x, h.y, h.width, kLabelHeight });
        addAndMakeVisible (*headerLabels[i]);
    }

    // The bar reads appProgress through a reference, so the value is set before the bar is made.
    appProgress = 0.0;
    appBar = std::make_unique<juce::ProgressBar> (appProgress);
    // Added to the component but not made visible.
    addChildComponent (*appBar);
    appBar->setBounds (256, 668, 512, kLabelHeight);
    appBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff90ee90));

    // The user's language code picks the warning text, and Hebrew lines are drawn with the Hebrew
    // font.
    const auto lines = warningLinesFor (userLanguageCode());
    const auto* font = lines.hebrew ? g_pHebrewFont.get() : g_pMainFont.get();
    // Both lines span 16 to 1008 of the 1024-pixel width and stand 28 pixels apart.
    warningLine1 = makeFixedLabel (lines.line1, font, juce::Justification::centred, { 16, 696, 992, kLabelHeight });
    addAndMakeVisible (*warningLine1);
    warningLine2 = makeFixedLabel (lines.line2, font, juce::Justification::centred, { 16, 724, 992, kLabelHeight });
    addAndMakeVisible (*warningLine2);
}
