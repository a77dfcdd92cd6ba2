#pragma once

// The two shared fonts: the embedded bold Latin face that the window, its rows and its look and feel
// draw with, and the bold Hebrew face of the Hebrew warning lines. The main window makes them at
// start-up and drops them when it closes, on the main thread; outside that lifetime both are nullptr.

#include <memory>

namespace juce
{
class Font;
}

extern std::unique_ptr<juce::Font> g_pMainFont;
extern std::unique_ptr<juce::Font> g_pHebrewFont;
