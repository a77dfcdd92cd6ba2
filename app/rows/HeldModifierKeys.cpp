/*
 * Keeps one process-wide key source in a function-local static; while that source is empty, the
 * framework's current modifiers are read instead.
 */
#include "app/rows/HeldModifierKeys.h"

namespace
{
ModifierKeySource& source()
{
    static ModifierKeySource current;
    return current;
}
} // namespace

void setModifierKeySource (ModifierKeySource newSource)
{
    source() = std::move (newSource);
}

juce::ModifierKeys heldModifierKeys()
{
    return source() ? source()() : juce::ModifierKeys::getCurrentModifiers();
}

bool shiftCtrlAltHeld()
{
    const auto keys = heldModifierKeys();
    return keys.isShiftDown() && keys.isCtrlDown() && keys.isAltDown();
}
