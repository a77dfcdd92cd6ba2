/*
 * Declares the JUCE application object, which owns the quit path, the per-session instance lock,
 * the quit-signal forwarder and the main window, all made in initialise and released in shutdown
 * in reverse order.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class MainAppWindow;
class MainComponent;
class MessageLoopQuit;
class QuitSignals;
class SingleInstanceLock;

class TyvoFirmwareApplication : public juce::JUCEApplication
{
public:
    TyvoFirmwareApplication();
    ~TyvoFirmwareApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    // Where the lock that keeps one copy per user session lives.
    static juce::File instanceLockFile();

private:
    // Null while no window exists: before initialise makes it, after shutdown, or in a second copy
    // that ends at once.
    MainComponent* mainComponent() const;
    void endMessageLoop();

    // Made first and gone last: every quit goes through it (endMessageLoop).
    std::unique_ptr<MessageLoopQuit> loopQuit;
    std::unique_ptr<SingleInstanceLock> instanceLock;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<MainAppWindow> mainWindow;

    friend struct TyvoFirmwareApplicationTestAccess;
};
