#include "app/TyvoFirmwareApplication.h"

#include "app/AppInfo.h"
#include "app/CommandLine.h"
#include "app/CompanionApps.h"
#include "app/DnsSdSystemBox.h"
#include "app/MainAppWindow.h"
#include "app/MainComponent.h"
#include "app/MessageLoopQuit.h"
#include "app/QuitSignals.h"
#include "device/ProcessGlobals.h"
#include "device/transport/CMidiDante.h"
#include "device/transport/TransportSet.h"
#include "platform/instance/SingleInstanceLock.h"
#include "platform/midiports/MidiPorts.h"

TyvoFirmwareApplication::TyvoFirmwareApplication() = default;
TyvoFirmwareApplication::~TyvoFirmwareApplication() = default;

const juce::String TyvoFirmwareApplication::getApplicationName()
{
    return AppInfo::name;
}
const juce::String TyvoFirmwareApplication::getApplicationVersion()
{
    return AppInfo::version;
}
// The framework's own lock is one file in /var/tmp for the whole machine, shared by every user and
// every test; ours is per user session (see initialise).
bool TyvoFirmwareApplication::moreThanOneInstanceAllowed()
{
    return true;
}

juce::File TyvoFirmwareApplication::instanceLockFile()
{
    const auto runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto folder = runtimeDir.isNotEmpty() && juce::File::isAbsolutePath (runtimeDir)
                            ? juce::File (runtimeDir)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tyvo");
    return folder.getChildFile ("TyvoFirmware.lock");
}

void TyvoFirmwareApplication::initialise (const juce::String& commandLine)
{
    setApplicationReturnValue (0);
    loopQuit = std::make_unique<MessageLoopQuit>();

    // A second start leaves the running copy alone (it would ignore the command line anyway) and
    // ends without a window.
    instanceLock = std::make_unique<SingleInstanceLock> (instanceLockFile().getFullPathName().toStdString());
    if (instanceLock->heldElsewhere())
    {
        endMessageLoop();
        return;
    }

    // Stopping the program from outside takes the same way as its close button. One that comes
    // while the program ends (after shutdown) is ignored: the exit code is the run's own.
    quitSignals = std::make_unique<QuitSignals> (
        [this] (int signalNumber)
        {
            logIfOpen ("Quit requested by " + QuitSignals::signalName (signalNumber));
            if (auto* component = mainComponent())
                component->requestQuit (true);
            else
                endMessageLoop();
        },
        QuitSignals::Afterwards::ignore);

    applyCommandLine (parseCommandLine (commandLine));
    CloseCompanionApps();

    // The remote-unit scans look for network units too; in-process tests choose their own.
    TransportFactories::setNetworkFactory ([] { return std::make_unique<CMidiDante>(); });
    SetDnsSdMessageBox (showDnsSdSystemBox);
    MidiPorts::setLogWriter (logIfOpen);

    mainWindow = std::make_unique<MainAppWindow> (getApplicationName() + " " + getApplicationVersion());
    mainWindow->setVisible (true);
}

void TyvoFirmwareApplication::shutdown()
{
    mainWindow.reset();
    quitSignals.reset();
    instanceLock.reset();
    loopQuit.reset();
}

void TyvoFirmwareApplication::anotherInstanceStarted (const juce::String&) {}

void TyvoFirmwareApplication::systemRequestedQuit()
{
    // A half-programmed device may not start again: no quit while an update runs, whoever asks.
    auto* component = mainComponent();
    if (component != nullptr && component->hasProgrammingThread())
        return component->requestQuit (true);

    endMessageLoop();
}

void TyvoFirmwareApplication::endMessageLoop()
{
    if (loopQuit != nullptr)
        loopQuit->quit();
    else
        quit();
}

MainComponent* TyvoFirmwareApplication::mainComponent() const
{
    return mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
}

void TyvoFirmwareApplication::memoryWarningReceived() {}
bool TyvoFirmwareApplication::backButtonPressed()
{
    return false;
}
