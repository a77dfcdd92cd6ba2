// MainComponent's unattended "AUTOUPDATE" run and the requests to end the program. The automatic
// start waits until the first scan has listed the devices and the start-up catalog's outcome (the
// downloaded catalog, the last good copy, or none) is matched: an image found on disk carries its
// own digest until the catalog names the right one. Every way the run ends logs its line and quits
// with its code: 0 an update completed, 1 it failed, was refused or cancelled, or a quit came first,
// 2 nothing to update. The automatic start never runs under an open box or beside another start
// (a box's loop runs the timer, which would start it there); it comes from the timer once the way
// is clear. An update the user confirmed before it is the run's update. A quit asked for while an
// update programs is refused (a half-programmed device may not start again); a quit signal refused
// so is carried out when the update has ended.

#include "app/AppInfo.h"
#include "app/MainComponent.h"
#include "app/update/UpdateHooks.h"
#include "device/ProcessGlobals.h"
#include "device/programming/ProgrammingThread.h"

namespace
{
const char* const kAutoUpdateFailed = "AUTOUPDATE: Firmware update failed, closing application.";

} // namespace

void MainComponent::catalogOutcomeMatched()
{
    catalogOutcomeKnown = true;
    if (quitWhenCatalogEnds)
        return requestQuit (false);
    startAutoUpdateWhenReady();
}

bool MainComponent::autoUpdateMayStart() const
{
    return firstScanDone && catalogOutcomeKnown && ! startUnderWay && programmingThread == nullptr &&
           juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

void MainComponent::startAutoUpdateWhenReady()
{
    if (! g_bAutoUpdate || ! autoUpdateMayStart())
        return;

    // Starts the first row with an image to program; its start ends the run itself when it fails.
    refreshUpdateButtons();
    if (g_bAutoUpdate)
        endAutoUpdateRun (2, "AUTOUPDATE: nothing to update, closing application.");
}

void MainComponent::endAutoUpdate (DeviceRow* row, bool succeeded, const char* successLine)
{
    if (row->autoUpdate)
        endAutoUpdateRun (succeeded ? 0 : 1, succeeded ? successLine : kAutoUpdateFailed);
}

void MainComponent::endAutoUpdateRun (int exitCode, const juce::String& line)
{
    g_bAutoUpdate = false;
    autoUpdateEnded = true;
    quitAfterUpdate = false; // the run's own end is the quit
    logIfOpen (line);
    quitApplication (exitCode);
}

void MainComponent::requestQuit (bool carryOutAfterUpdate)
{
    if (programmingThread != nullptr)
    {
        logIfOpen ("Close refused: a firmware update is in progress.");
        if (carryOutAfterUpdate && ! quitAfterUpdate)
        {
            quitAfterUpdate = true;
            logIfOpen ("The quit request will be carried out once the firmware update has ended.");
        }
        // Further requests while the box is open only add to the log; nobody answers it in an
        // automatic run.
        if (quitRefusalShown || programmingThread->m_pDevice->autoUpdate)
            return;
        quitRefusalShown = true;
        showUpdateWarning ("Firmware Update In Progress",
                           "A firmware update is in progress. Please wait until it has finished before closing "
                           "TyvoFirmware.");
        quitRefusalShown = false;
        return;
    }

    if (autoUpdateEnded)
        return; // already ending, with the run's own code
    // Every update of an automatic run ends the run, so one that has not ended has programmed
    // nothing yet, whatever start may be waiting at a box.
    if (autoUpdateRun)
        return endAutoUpdateRun (1, "AUTOUPDATE: quit before any update, closing application.");
    quitApplication (0);
}

void MainComponent::closeRefusedForDownload()
{
    if (! autoUpdateRun || ! catalogDownload || autoUpdateEnded || quitWhenCatalogEnds)
        return;
    quitWhenCatalogEnds = true;
    logIfOpen ("The close will be carried out once the download has ended.");
}

void MainComponent::refuseOldDriver()
{
    const juce::String text ("This application requires a newer version of the Tyvo driver.");
    if (autoUpdateRun)
    {
        logIfOpen (text);
        return endAutoUpdateRun (1, kAutoUpdateFailed);
    }
    showUpdateWarning (AppInfo::name, text);
    logIfOpen (text);
    quitApplication (0);
}
