/*
 * Declares the main window, which owns the look and feel, the MainComponent and a command manager.
 * As an ApplicationCommandTarget it answers its own keyboard commands.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "lookandfeel/LookAndFeel_Tyvo.h"

class MainComponent;

class MainAppWindow : public juce::DocumentWindow, public juce::ApplicationCommandTarget
{
public:
    enum CommandIDs
    {
        /* Kept well clear of the framework's standard command IDs. */
        rescanDevicesCommand = 0x200000,
    };

    explicit MainAppWindow (const juce::String& name);
    ~MainAppWindow() override;

    void closeButtonPressed() override;

    MainComponent* getMainComponent() const
    {
        return mainComponent.get();
    }

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

private:
    /* Declared first, so it is destroyed last, after the component whose children may draw with
       it. */
    LookAndFeel_Tyvo lookAndFeel;
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
