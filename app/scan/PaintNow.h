#pragma once

// Puts what a component waits to show on the screen at once, for a step that is about to hold the
// message thread: the framework paints only from its message loop.

#include <juce_gui_basics/juce_gui_basics.h>

// Nothing for a component that is not on the screen.
void paintPendingNow (juce::Component& component);
