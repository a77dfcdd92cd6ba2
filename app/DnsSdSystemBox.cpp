/*
 * A plain native box with no icon, showing the caption and text it is given.
 */
#include "app/DnsSdSystemBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

void showDnsSdSystemBox (const char* caption, const char* text)
{
    juce::NativeMessageBox::showMessageBox (juce::MessageBoxIconType::NoIcon, caption, text, nullptr);
}
