#include "app/MainComponent.h"

#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "device/programming/TalunRegisterAccess.h"
#include "device/transport/TransportSet.h"
#include "device/unit/CMidiDevice.h"
#include "platform/paths/SpecialFolders.h"
#include "platform/x11/X11QueuedEvents.h"

MainComponent::MainComponent() : autoUpdateRun (g_bAutoUpdate)
{
    AppLog::open();
    logIfOpen (AppLog::systemBanner());

    for (const auto& note : takeCommandLineNotes())
        logIfOpen (note);

    if (g_bCreateXML)
        writeCatalogXml (createXmlFolder().getChildFile ("TyvoFirmware.xml"));

    createHeaderLabels();
    setSize (1024, 768);
    scanLocalFirmwareFiles();
    requestCatalogDownload();
    startTimer (16);
}

MainComponent::~MainComponent()
{
    // The download thread calls back into the rows and the log, and the timer into everything:
    // both stop before anything they touch is freed. Deleting the task waits for its thread.
    stopTimer();
    downloadTask.reset();

    programmingThread.reset();

    for (auto& label : headerLabels)
        label.reset();
    appBar.reset();
    warningLine1.reset();

    pMixerAPI.reset();

    rows.clear (true);
    firmwareList.clear (true);
    remoteUnits.clear (true);
    DestroyTransportSet (transportSet);

    logIfOpen ("Application Closed");
    AppLog::close();
}

juce::File MainComponent::createXmlFolder()
{
    return juce::File (createXmlFolderPath());
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void MainComponent::resized() {}

void MainComponent::timerCallback()
{
    // A tick can show a modal box whose loop runs further ticks: each step clears its trigger first.
    if (firstScanPending)
    {
        firstScanPending = false;
        rescanDevices();
    }

    if (pollRemoteWhileDialog)
        for (auto* row : rows)
            if (isUnitRow (*row) && row->unit != nullptr)
                row->unit->PollService();

    if (programmingThread != nullptr)
    {
        // The component runs the thread only for one of its own rows.
        auto* row = static_cast<DeviceRow*> (programmingThread->m_pDevice);

        if (! isCardRow (*row))
            UpdateOLStatus (row);
        else if (isTalunRow (*row))
            UpdateTalunStatus (row);
        else
            UpdatePCIeStatus (row);
    }

    if (quitAfterUpdate && programmingThread == nullptr)
    {
        quitAfterUpdate = false;
        logIfOpen ("Quit request carried out: the firmware update has ended.");
        requestQuit (false);
    }

    // An automatic start held back by a box or another start begins once the way is clear.
    if (g_bAutoUpdate)
        startAutoUpdateWhenReady();

    if (downloadTask != nullptr)
        showDownloadProgress();

    if (downloadFinished)
        handleFinishedDownload();

    runDeferredSelfUpdate();

    // Key presses and clicks that Xlib queued meanwhile would otherwise wait for the next X event.
    // Last, as a handled event may run a scan or a box of its own.
    x11::dispatchQueuedEvents();
}
