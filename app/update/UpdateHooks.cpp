/*
 * Sends the update code's modal boxes, new programming threads and application quit through one
 * shared set of hooks. Any hook left empty falls back to the real JUCE box, a plain
 * ProgrammingThread or the application's own quit. setUpdateHooks replaces the whole set at once.
 */
#include "app/update/UpdateHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
UpdateHooks& hooks()
{
    // Built on first use, so hooks set before any update call are the ones it sees.
    static UpdateHooks current;
    return current;
}
} // namespace

void setUpdateHooks (UpdateHooks newHooks)
{
    hooks() = std::move (newHooks);
}

void showUpdateWarning (const juce::String& title, const juce::String& text)
{
    if (hooks().warning)
        hooks().warning (title, text);
    else
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, "OK");
}

bool confirmUpdate (const juce::String& title, const juce::String& text, const juce::String& okButton)
{
    if (hooks().confirm)
        return hooks().confirm (title, text, okButton);
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, okButton, "Cancel");
}

std::unique_ptr<ProgrammingThread> makeProgrammingThread (DeviceRow* row)
{
    if (hooks().makeThread)
        return hooks().makeThread (row);
    return std::make_unique<ProgrammingThread> (row);
}

void quitApplication (int exitCode)
{
    if (hooks().quit)
    {
        hooks().quit (exitCode);
        // A set quit hook replaces the real quit entirely.
        return;
    }
    // With no application instance, nothing is set and no quit is requested.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        app->setApplicationReturnValue (exitCode);
        app->systemRequestedQuit();
    }
}
