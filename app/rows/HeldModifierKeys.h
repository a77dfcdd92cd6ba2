#pragma once

// The modifier keys held at the last input event, behind a seam so that tests can hold keys
// without a keyboard.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

using ModifierKeySource = std::function<juce::ModifierKeys()>;

// Replaces where the keys are read from; an empty source restores the framework's.
void setModifierKeySource (ModifierKeySource source);

juce::ModifierKeys heldModifierKeys();

// Shift, Ctrl and Alt together: the maintenance chord that overrides a row's usual choice.
bool shiftCtrlAltHeld();
