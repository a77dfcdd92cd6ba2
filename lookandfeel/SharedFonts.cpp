/*
 * Both pointers start as nullptr until the main window fills them.
 */
#include "lookandfeel/SharedFonts.h"

#include <juce_graphics/juce_graphics.h>

std::unique_ptr<juce::Font> g_pMainFont;
std::unique_ptr<juce::Font> g_pHebrewFont;
