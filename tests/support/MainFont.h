#pragma once

// The shared main font as the main window makes it: the embedded bold Latin face at height 16. Tests
// of drawing code set g_pMainFont to it without building the whole window.

#include <memory>

#include <TyvoFonts.h>
#include <juce_gui_basics/juce_gui_basics.h>

inline std::unique_ptr<juce::Font> makeMainFont()
{
    auto font = std::make_unique<juce::Font> (
        juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf, (size_t) BinaryData::RobotoBold_ttfSize));
    font->setHeight (16.0f);
    return font;
}
