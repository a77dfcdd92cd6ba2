#pragma once

// What an update start, the status display and the self-update ask of the world outside the main
// component: the modal boxes, a new programming thread and the end of the application. Tests
// replace them; an empty member keeps the real one.

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

#include "app/rows/DeviceRow.h"
#include "device/programming/ProgrammingThread.h"

struct UpdateHooks
{
    // A warning box with the one button "OK".
    std::function<void (const juce::String& title, const juce::String& text)> warning;
    // A question box with the buttons okButton and "Cancel"; true for okButton.
    std::function<bool (const juce::String& title, const juce::String& text, const juce::String& okButton)> confirm;
    // A started thread that programs the row.
    std::function<std::unique_ptr<ProgrammingThread> (DeviceRow* row)> makeThread;
    // Ends the application with the given exit code.
    std::function<void (int exitCode)> quit;
};

// Replaces the hooks; UpdateHooks{} restores the real ones.
void setUpdateHooks (UpdateHooks hooks);

void showUpdateWarning (const juce::String& title, const juce::String& text);
bool confirmUpdate (const juce::String& title, const juce::String& text, const juce::String& okButton = "OK");
std::unique_ptr<ProgrammingThread> makeProgrammingThread (DeviceRow* row);
void quitApplication (int exitCode);
