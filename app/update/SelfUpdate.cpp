// MainComponent's self-update: the offer made while a catalog is read, and the start of the
// installer from a downloaded application archive. Neither happens while a firmware update runs
// (ending the program then would cut it off) or, for the offer, while another download runs (a new
// request would cancel it): both wait for the timer to find the way clear.

#include "app/MainComponent.h"
#include "app/update/SelfUpdateArchive.h"
#include "app/update/SelfUpdateVersion.h"
#include "app/update/UpdateHooks.h"
#include "device/ProcessGlobals.h"
#include "platform/setup/ShellExecute.h"

void MainComponent::checkApplicationVersion (const juce::String& announcedVersion)
{
    if (g_bCreateXML)
        return;
    if (announcedVersion.isNotEmpty() && ! applicationVersionValue (announcedVersion))
    {
        logIfOpen ("Announced application version [" + announcedVersion + "] ignored: not a version number.");
        return;
    }
    if (! isNewerApplicationVersion (announcedVersion))
        return;
    // Nobody is there to answer the offer, and an update must not wait for it.
    if (autoUpdateRun)
    {
        logIfOpen ("AUTOUPDATE: application version [" + announcedVersion + "] is not offered in an unattended run.");
        return;
    }

    if (programmingThread != nullptr || downloadTask != nullptr)
    {
        deferredOfferVersion = announcedVersion;
        logIfOpen ("Application version [" + announcedVersion + "] will be offered once the running work has ended.");
        return;
    }
    offerApplicationUpdate (announcedVersion);
}

void MainComponent::offerApplicationUpdate (const juce::String& version)
{
    if (confirmUpdate ("New version available",
                       "A new version of the TyvoFirmware application is available.\n\n"
                       "Would you like to download and install the new version?",
                       "Download Now"))
        requestApplicationDownload (applicationArchiveName (version));
}

void MainComponent::runDeferredSelfUpdate()
{
    if (programmingThread != nullptr || downloadTask != nullptr)
        return;

    // Cleared before acting: the offer's box runs the timer again while it waits.
    if (deferredAppArchive != juce::File())
    {
        const auto archive = deferredAppArchive;
        deferredAppArchive = juce::File();
        installApplicationUpdate (archive);
    }
    else if (deferredOfferVersion.isNotEmpty())
    {
        const auto version = deferredOfferVersion;
        deferredOfferVersion.clear();
        offerApplicationUpdate (version);
    }
}

void MainComponent::installApplicationUpdate (const juce::File& archiveFile)
{
    if (programmingThread != nullptr)
    {
        deferredAppArchive = archiveFile;
        logIfOpen ("Application update [" + archiveFile.getFileName() + "] waits for the firmware update to end.");
        return;
    }

    const auto folder = archiveFile.getParentDirectory();
    bool started = false;
    {
        const auto archive = openApplicationArchive (archiveFile);
        logIfOpen ("Uncompress of ZIP file [" + archiveFile.getFileName() + "] to [" + folder.getFullPathName() + "].");
        auto problem = archive.problem;
        if (problem.isEmpty() && archive.entries.empty())
            logIfOpen ("zipFile.getNumEntries returned ZERO!");
        else
        {
            if (problem.isEmpty())
                problem = applicationArchiveProblem (archive.entries, folder, folder.getBytesFreeOnVolume());
            if (problem.isEmpty() && (problem = unpackApplicationArchive (archive, folder)).isNotEmpty())
                logIfOpen ("Uncompress of ZIP file failed.");
        }
        if (problem.isNotEmpty())
            logIfOpen ("Application archive [" + archiveFile.getFileName() + "] refused: " + problem + ". Nothing is started.");
        else if (! archive.entries.empty())
        {
            // The installer works on the files beside it: its folder is its working folder.
            const auto installer = folder.getChildFile (kInstallerEntryName);
            const auto result = (uintptr_t) ShellExecuteW (nullptr, nullptr, installer.getFullPathName().toWideCharPointer(), L"",
                                                           folder.getFullPathName().toWideCharPointer(), SW_SHOWDEFAULT);
            started = result > 32;
            if (! started)
                logIfOpen ("Installer [" + installer.getFullPathName() + "] could not be started (" + juce::String ((int) result) + ").");
        }
    }
    archiveFile.deleteFile();

    if (started)
    {
        logIfOpen ("Version updated.  Closing application.");
        quitApplication (0);
    }
}
