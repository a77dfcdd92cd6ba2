// MainComponent's downloads: the catalog at start, a firmware archive on request and the
// application archive of the self-update; the listener callbacks of the download thread; the
// timer's handling of a finished download; the unpacking of an image.

#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/download/BoundedDownloadTask.h"
#include "app/download/CatalogFiles.h"
#include "app/download/DownloadSettings.h"
#include "app/download/FirmwareArchive.h"
#include "device/ProcessGlobals.h"

namespace
{
using Failure = BoundedDownloadTask::Failure;

using Bounds = BoundedDownloadTask::Bounds;

juce::String failureReason (int status, Failure failure, const Bounds& bounds)
{
    if (status <= 0 || failure == Failure::noConnection)
        return "no connection";
    // Told before the status, which is the last redirect's.
    if (failure == Failure::redirectedTooOften)
        return "more than " + juce::String (BoundedDownloadTask::maxRedirects) + " redirects";
    if (failure == Failure::redirectRefused)
        return "a redirect to another scheme refused";
    if (failure == Failure::redirectNoResponse)
        return "the connection after the redirect failed";
    if (status != 200)
        return "status " + juce::String (status);
    switch (failure)
    {
        case Failure::overTime: return "not complete within " + juce::String ((bounds.totalMs + 999) / 1000) + " s";
        case Failure::tooLarge: return "more than " + juce::String (bounds.maxBytes) + " bytes";
        case Failure::notWritten: return "the file could not be written";
        case Failure::none:
        case Failure::noConnection:
        case Failure::redirectedTooOften:
        case Failure::redirectRefused:
        case Failure::redirectNoResponse:
        case Failure::brokenOff: break;
    }
    return "transfer broken off";
}

// The bounds of the kind of download that runs, told by its flag.
Bounds kindBounds (bool catalogDownload, bool appDownload)
{
    const auto& settings = downloadSettings();
    if (catalogDownload)
        return { settings.timeoutMs, settings.catalogTotalMs, settings.catalogMaxBytes };
    if (appDownload)
        return { settings.timeoutMs, settings.applicationTotalMs, settings.applicationMaxBytes };
    return { settings.timeoutMs, settings.firmwareTotalMs, settings.firmwareMaxBytes };
}
} // namespace

// Called by the requests once they have set their kind's flag, which chooses the bounds.
bool MainComponent::startDownload (const juce::URL& url, const juce::File& target)
{
    downloadTask.reset(); // cancels a task still held; its thread is gone after this
    downloadFinished = false;
    downloadProgress = 0.0;
    downloadTask = BoundedDownloadTask::start (url, target, downloadRequestHeader(), this, kindBounds (catalogDownload, appDownload),
                                               downloadSettings().certificateAuthorities);
    if (downloadTask == nullptr)
        target.deleteFile();
    return downloadTask != nullptr;
}

void MainComponent::requestCatalogDownload()
{
    const auto folder = dataFolder();
    folder.createDirectory();
    const auto files = catalogFiles (folder);
    const juce::URL url (downloadSettings().baseUrl + kCatalogFileName + "?OS='" + juce::SystemStats::getOperatingSystemName() + "'");

    catalogDownload = true;
    appProgress = 0.0;
    appBar->setVisible (true);
    logIfOpen ("Downloading [TyvoFirmware.xml].");

    if (! startDownload (url, files.incoming))
    {
        logIfOpen ("Download of [" + juce::String (kCatalogFileName) + "] could not start.");
        catalogDownload = false;
        appBar->setVisible (false);
        readLastGoodCatalog();
        catalogOutcomeMatched(); // the rows to come are matched as they are added
    }
}

void MainComponent::requestFirmwareDownload (DeviceRow* row)
{
    auto* entry = row->selected;
    const juce::URL url (downloadSettings().baseUrl + entry->url + "?SN=" + row->serialLabel->getText());

    fwDownload = true;
    downloadRow = row;
    downloadEntry = entry;
    row->progress = 0.0;
    row->progressBar->setVisible (true);
    logIfOpen ("Requesting download of firmware file [" + entry->filename + "].");

    if (! startDownload (url, dataFolder().getChildFile (entry->url)))
    {
        fwDownload = false;
        downloadRow = nullptr;
        downloadEntry = nullptr;
        row->progressBar->setVisible (false);
        return;
    }
    // Nothing on the row may start until the download has ended.
    row->firmwareCombo->setEnabled (false);
    row->actionButton->setEnabled (false);
}

void MainComponent::requestApplicationDownload (const juce::String& archiveName)
{
    // The name comes from the catalog; it must not lead out of the Downloads folder.
    if (! isBareFileName (archiveName))
    {
        logIfOpen ("Application file name [" + archiveName + "] refused: not a plain file name.");
        return;
    }

    appFileName = archiveName;
    const auto address = downloadSettings().baseUrl + archiveName;
    appDownload = true;
    appProgress = 0.0;
    appBar->setVisible (true);
    logIfOpen ("Requesting download of Application file [" + archiveName + "] from [" + address + "].");

    if (! startDownload (juce::URL (address), userDownloadsFolder().getChildFile (archiveName)))
    {
        appDownload = false;
        appBar->setVisible (false);
    }
}

void MainComponent::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // Negative without a known length: the bars show that as busy.
    downloadProgress = (double) bytesDownloaded / (double) totalLength;
}

void MainComponent::finished (juce::URL::DownloadTask* task, bool)
{
    // A connection that never came is no download: nothing finished.
    if (task->statusCode() > 0)
        logIfOpen ("Download finished");
    downloadProgress = 0.9999;
    downloadFinished = true;
}

void MainComponent::showDownloadProgress()
{
    const double value = downloadProgress;
    if (downloadRow != nullptr)
        downloadRow->progress = value;
    else
        appProgress = value;
}

bool MainComponent::readLastGoodCatalog()
{
    for (const auto& copy : fallbackCatalogs (catalogFiles (dataFolder())))
        if (parseCatalog (copy))
            return true;
    return false;
}

void MainComponent::matchAndRefreshAllRows()
{
    if (! firmwareList.isEmpty())
        for (auto* row : rows)
            matchFirmwareToDevice (row);
    refreshUpdateButtons();
}

void MainComponent::handleFinishedDownload()
{
    downloadFinished = false;
    const int status = downloadTask->statusCode();
    const auto failure = downloadFailure (*downloadTask);
    const bool complete = status == 200 && failure == Failure::none;
    const auto target = downloadTask->getTargetLocation();
    downloadTask.reset();

    const auto shownName = catalogDownload ? juce::String (kCatalogFileName) : target.getFileName();
    if (complete)
        logIfOpen ("Download of [" + shownName + "] completed successfully.");
    else
        logIfOpen ("Download of [" + shownName + "] failed (" + failureReason (status, failure, kindBounds (catalogDownload, appDownload)) +
                   ").");

    if (catalogDownload)
    {
        catalogDownload = false;
        appProgress = 0.0;
        appBar->setVisible (false);

        const auto files = catalogFiles (target.getParentDirectory());
        if (complete && parseCatalog (files.incoming))
        {
            acceptIncomingCatalog (files);
        }
        else
        {
            files.incoming.deleteFile();
            readLastGoodCatalog();
        }
        matchAndRefreshAllRows();
        catalogOutcomeMatched();
    }
    else if (appDownload)
    {
        appDownload = false;
        appProgress = 0.0;
        appBar->setVisible (false);
        if (complete)
        {
            installApplicationUpdate (target);
        }
        else
        {
            // The line above tells a broken transfer or a full disk; this one only a refusing server.
            if (status != 200)
                logIfOpen ("App download failed [" + target.getFileName() + "] result [" + juce::String (status) + "]!");
            target.deleteFile();
        }
    }
    else if (fwDownload)
    {
        fwDownload = false;
        auto* row = downloadRow;
        auto* entry = downloadEntry;
        downloadRow = nullptr;
        downloadEntry = nullptr;
        row->progress = 0.0;
        row->progressBar->setVisible (false);
        row->firmwareCombo->setEnabled (true);
        row->actionButton->setEnabled (true);

        if (complete)
        {
            logIfOpen ("Download of firmware file [" + entry->filename + "] completed successfully.");
            unpackFirmwareZip (entry);
            // Marked only when an image is there to program: a failed unpacking offers the download again.
            entry->downloaded = dataFolder().getChildFile (entry->filename).existsAsFile();
            refreshUpdateButtons();
        }
        target.deleteFile();
    }
    else
    {
        target.deleteFile(); // a task nobody asked for any more
    }
}

void MainComponent::unpackFirmwareZip (FirmwareEntry* entry)
{
    const auto folder = dataFolder();
    const auto archiveFile = folder.getChildFile (entry->url);
    const auto archive = openArchive (archiveFile.createInputStream());

    logIfOpen ("Uncompress of ZIP file [" + archiveFile.getFullPathName() + "] to [" + dataFolderPath() + "].");
    if (archive.entries.empty() && archive.problem.isEmpty())
        logIfOpen ("Zip file contains no entries!");

    if (! extractFirmwareImage (archive, entry->filename, folder, logIfOpen))
        logIfOpen ("Uncompress of ZIP file failed [" + dataFolderPath() + "].");
}
