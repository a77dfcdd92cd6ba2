#pragma once

// The main component's insides that the tests and the window benchmark look at or drive, in one
// place: the component befriends this struct, and each test uses the part it needs.

#include <array>
#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainComponent.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "device/unit/CMidiDevice.h"

struct MainComponentTestAccess
{
    // Rows, images, units and what they hang on.
    static juce::OwnedArray<DeviceRow>& rows (MainComponent& c)
    {
        return c.rows;
    }
    static DeviceRow* addRow (MainComponent& c)
    {
        return c.rows.add (new DeviceRow());
    }
    static juce::OwnedArray<FirmwareEntry>& firmware (MainComponent& c)
    {
        return c.firmwareList;
    }
    static juce::OwnedArray<CMidiDevice>& units (MainComponent& c)
    {
        return c.remoteUnits;
    }
    static void addRemoteUnit (MainComponent& c, CMidiDevice* unit)
    {
        c.remoteUnits.add (unit);
    }
    static TransportSet* transports (MainComponent& c)
    {
        return c.transportSet.get();
    }
    static CMixerAPI* mixer (MainComponent& c)
    {
        return c.pMixerAPI.get();
    }
    static bool vantoTbRemoteScan (MainComponent& c)
    {
        return c.allowVantoTbRemoteScan;
    }
    static bool hasDeviceWithSerial (MainComponent& c, uint32_t serial)
    {
        return c.hasDeviceWithSerial (serial);
    }
    // The rows the test added stand for the first scan's.
    static void scanned (MainComponent& c)
    {
        c.firstScanDone = true;
    }
    // The first scan, run now rather than by the first tick, which then scans no more.
    static void firstScan (MainComponent& c)
    {
        c.firstScanPending = false;
        c.rescanDevices();
    }

    // Headers, warning lines and the application's progress bar.
    static std::array<std::unique_ptr<juce::Label>, 8>& headers (MainComponent& c)
    {
        return c.headerLabels;
    }
    static juce::Label* line (MainComponent& c, int n)
    {
        return n == 1 ? c.warningLine1.get() : c.warningLine2.get();
    }
    static juce::ProgressBar* appBar (MainComponent& c)
    {
        return c.appBar.get();
    }

    // The timer's step, which the tests that stop the timer tick themselves.
    static void tick (MainComponent& c)
    {
        c.timerCallback();
    }

    // The programming run.
    static ProgrammingThread* thread (MainComponent& c)
    {
        return c.programmingThread.get();
    }
    static bool programming (MainComponent& c)
    {
        return c.programmingThread != nullptr;
    }
    static void begin (MainComponent& c, DeviceRow* row)
    {
        c.beginProgramming (row);
    }
    static bool pollingRemotes (MainComponent& c)
    {
        return c.pollRemoteWhileDialog;
    }
    // A bare thread for the row; the timer is stopped so that no status display deletes it while
    // the test looks.
    static void startProgramming (MainComponent& c, DeviceRow* row)
    {
        c.stopTimer();
        c.programmingThread = std::make_unique<ProgrammingThread> (row);
    }
    static void endProgramming (MainComponent& c)
    {
        c.programmingThread.reset();
    }

    // Downloads.
    static bool busy (MainComponent& c)
    {
        return c.downloadTask != nullptr || c.downloadFinished;
    }
    static bool hasTask (MainComponent& c)
    {
        return c.downloadTask != nullptr;
    }
    static bool& appDownload (MainComponent& c)
    {
        return c.appDownload;
    }
    static bool downloadFlags (MainComponent& c)
    {
        return c.catalogDownload || c.fwDownload || c.appDownload;
    }
    // A real firmware download into the row.
    static void startDownload (MainComponent& c, juce::URL url, const juce::File& target, DeviceRow* row)
    {
        c.fwDownload = true;
        c.downloadRow = row;
        c.downloadTask = url.downloadToFile (target, juce::URL::DownloadTaskOptions().withListener (&c));
    }
    // A download in progress into the row, as far as a rescan can tell; nothing is fetched.
    static void startPendingDownload (MainComponent& c, DeviceRow* row)
    {
        struct Pending : juce::URL::DownloadTask
        {
        };
        c.downloadTask = std::make_unique<Pending>();
        c.downloadRow = row;
    }
    static void endPendingDownload (MainComponent& c)
    {
        c.downloadTask.reset();
        c.downloadRow = nullptr;
    }
    // Runs the message loop (and so the timer) until no download is left; false when one is still
    // running after timeoutMs.
    static bool runUntilNoDownload (MainComponent& c, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (busy (c) && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return ! busy (c);
    }
    // Waits for the catalog request made at start (to a closed port) and lets the timer's step
    // consume it.
    static void consumeStartupDownload (MainComponent& c)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (! c.downloadFinished && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        if (c.downloadFinished)
            c.handleFinishedDownload();
    }
};
