#pragma once

// The shared fonts as the main window makes them: the embedded bold Latin and Hebrew faces at height
// 16. Tests of drawing code and of the component set g_pMainFont and g_pHebrewFont to them without
// building the whole window.

#include <memory>

#include <TyvoFonts.h>
#include <juce_gui_basics/juce_gui_basics.h>

inline std::unique_ptr<juce::Font> makeSharedFontFrom (const void* data, int size)
{
    auto font = std::make_unique<juce::Font> (juce::Typeface::createSystemTypefaceFor (data, (size_t) size));
    font->setHeight (16.0f);
    return font;
}

inline std::unique_ptr<juce::Font> makeMainFont()
{
    return makeSharedFontFrom (BinaryData::RobotoBold_ttf, BinaryData::RobotoBold_ttfSize);
}

inline std::unique_ptr<juce::Font> makeHebrewFont()
{
    return makeSharedFontFrom (BinaryData::NotoSansHebrewBold_ttf, BinaryData::NotoSansHebrewBold_ttfSize);
}
