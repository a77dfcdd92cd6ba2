#pragma once

// The content of the main window and the centre of the application: it owns the device rows, the
// known firmware images, the driver client, the transports and remote units, the one download and
// the one programming run, and drives them from a 16 ms timer.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/catalog/FirmwareEntry.h"
#include "app/rows/DeviceRow.h"

// Owned through pointers and arrays whose destructors run in MainComponent.cpp, so the users of the
// component need not see the driver client, the transports or the programming thread.
class CMixerAPI;
class CMidiDevice;
class ProgrammingThread;
class TalunRegisterAccess;
class TransportSet;

class MainComponent : public juce::Component,
                      public juce::URL::DownloadTaskListener,
                      public juce::Timer,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Download listener; called on the download thread.
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    // What the window needs to decide whether it may close.
    bool hasDownloadTask() const
    {
        return downloadTask != nullptr;
    }
    bool hasProgrammingThread() const
    {
        return programmingThread != nullptr;
    }
    // A request to end the program from outside the update (a quit signal, the window's close
    // button, the "Exit" command). Refused while an update is programmed, with one box at a time
    // (none in an "AUTOUPDATE" run); a refused request with carryOutAfterUpdate is carried out once
    // the update has ended. Before its update starts, an "AUTOUPDATE" run ends this way with 1.
    void requestQuit (bool carryOutAfterUpdate);
    // The window refused a close because a download runs. During the start-up catalog of an
    // "AUTOUPDATE" run the close is kept and carried out as a quit before any update once the
    // catalog's outcome is known.
    void closeRefusedForDownload();

    // Device scans.
    void rescanDevices();
    void scanForPCIExpressDevices();
    void addDevice (DeviceRow* row);
    void scanForRemoteDevices();
    void buildRemoteDeviceRows();
    bool hasDeviceWithSerial (uint32_t serial);

    // Firmware catalog and image files.
    // True when the file was a catalog that could be read.
    bool parseCatalog (const juce::File& catalogFile);
    void writeCatalogXml (const juce::File& outputFile);
    void scanLocalFirmwareFiles();
    FirmwareEntry* findFirmwareEntry (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev);
    bool hasFirmwareEntry (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev);
    uint16_t lookupModuleFirmwareDate (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo);

    // Matching and action buttons.
    void matchFirmwareToDevice (DeviceRow* row);
    void refreshUpdateButtons();

    // Column headers and warning lines.
    void createHeaderLabels();

    // Downloads.
    void requestCatalogDownload();
    void requestFirmwareDownload (DeviceRow* row);
    void requestApplicationDownload (const juce::String& archiveName);
    // The self-update offer, made while a catalog is read when it announces a newer version.
    void checkApplicationVersion (const juce::String& announcedVersion);
    void handleFinishedDownload();
    void unpackFirmwareZip (FirmwareEntry* entry);
    // The self-update's use of a downloaded application archive.
    void installApplicationUpdate (const juce::File& archive);
    // The self-update's offer, and what of it waits for a firmware update or a download to end.
    void offerApplicationUpdate (const juce::String& version);
    void runDeferredSelfUpdate();

    // Update start and programming status.
    void startPCIeUpdate (DeviceRow* row);
    void startRemoteUpdate (DeviceRow* row);
    void UpdateOLStatus (DeviceRow* row);
    void UpdateTalunStatus (DeviceRow* row);
    void UpdatePCIeStatus (DeviceRow* row);

    // Where CREATEXML reads images and writes the catalog.
    static juce::File createXmlFolder();

private:
    bool startDownload (const juce::URL& url, const juce::File& target);
    void showDownloadProgress();
    bool readLastGoodCatalog();
    void matchAndRefreshAllRows();
    // Update start and status display.
    void beginProgramming (DeviceRow* row);
    void showRemoteStage (DeviceRow* row, uint8_t state, uint8_t progress, uint8_t error, const char* errorLine);
    void closeRun (DeviceRow* row, const juce::String& buttonText);
    void endAutoUpdate (DeviceRow* row, bool succeeded, const char* successLine);
    // "AUTOUPDATE": the automatic start waits for the first scan and the start-up catalog's outcome,
    // and for no box to be open and no other start under way; every way the run ends logs its line
    // and quits with its exit code, once.
    void catalogOutcomeMatched();
    bool autoUpdateMayStart() const;
    void startAutoUpdateWhenReady();
    void endAutoUpdateRun (int exitCode, const juce::String& line);
    void refuseOldDriver();
    // A failure's log line and box; an automatic update ends instead of waiting at a box.
    void reportFailure (DeviceRow* row, const juce::String& title, const juce::String& text, const juce::String& logText);

    juce::OwnedArray<DeviceRow> rows;
    juce::OwnedArray<TalunRegisterAccess> talunAccessors; // the Talun rows' accessors, freed with the rows
    juce::OwnedArray<FirmwareEntry> firmwareList;
    std::unique_ptr<CMixerAPI> pMixerAPI;
    bool allowVantoTbRemoteScan = true;
    std::unique_ptr<ProgrammingThread> programmingThread;
    int nextRowX = 16;
    int nextRowY = 56;
    bool pollRemoteWhileDialog = false;
    // The first tick scans for devices; later scans come from the "Rescan devices" command.
    bool firstScanPending = true;
    const bool autoUpdateRun; // started with "AUTOUPDATE": no box waits for an answer but a unit's own
    bool firstScanDone = false;
    bool catalogOutcomeKnown = false; // the start-up catalog (downloaded, last good copy or none) is matched
    bool autoUpdateEnded = false;
    bool startUnderWay = false;       // an update start runs its checks and boxes
    bool quitWhenCatalogEnds = false; // a close refused during the start-up catalog of an automatic run
    bool quitAfterUpdate = false;     // a quit signal was refused while an update ran
    bool quitRefusalShown = false;
    // What the status display last showed of the running update; reset when a run starts.
    static constexpr uint8_t kNothingShown = 255;
    uint8_t lastShownState = kNothingShown;
    uint8_t lastShownProgress = kNothingShown;
    bool appDownload = false;
    juce::String appFileName;
    bool fwDownload = false;
    bool catalogDownload = false;
    std::atomic<bool> downloadFinished{ false }; // written by the download thread
    std::unique_ptr<juce::URL::DownloadTask> downloadTask;
    DeviceRow* downloadRow = nullptr;
    juce::OwnedArray<CMidiDevice> remoteUnits;
    std::unique_ptr<TransportSet> transportSet;
    std::array<std::unique_ptr<juce::Label>, 8> headerLabels;
    // The download thread's progress, shown by the bars only from the timer on the main thread.
    std::atomic<double> downloadProgress{ 0.0 };
    FirmwareEntry* downloadEntry = nullptr; // the image requested, whatever the row shows meanwhile
    juce::String deferredOfferVersion;      // a newer version to offer once the way is clear
    juce::File deferredAppArchive;          // an application archive to install once the way is clear
    double appProgress = 0.0;
    std::unique_ptr<juce::ProgressBar> appBar;
    std::unique_ptr<juce::Label> warningLine1;
    std::unique_ptr<juce::Label> warningLine2;

    friend struct MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
