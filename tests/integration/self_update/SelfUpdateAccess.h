#pragma once

// The main component's insides the self-update tests look at or drive, and the wait for its
// start-up downloads to be consumed.

#include <juce_events/juce_events.h>

#include "app/MainComponent.h"

struct MainComponentTestAccess
{
    static juce::OwnedArray<FirmwareEntry>& firmware (MainComponent& c) { return c.firmwareList; }
    static bool busy (MainComponent& c) { return c.downloadTask != nullptr || c.downloadFinished; }
    static bool appDownload (MainComponent& c) { return c.appDownload; }
    static void begin (MainComponent& c, DeviceRow* row) { c.beginProgramming (row); }
    static bool programming (MainComponent& c) { return c.programmingThread != nullptr; }
    static void tick (MainComponent& c) { c.timerCallback(); }
};

// Runs the message loop (and so the component's timer) until no download is left; false when one
// is still running after timeoutMs.
inline bool runUntilNoDownload (MainComponent& component, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (MainComponentTestAccess::busy (component) && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return ! MainComponentTestAccess::busy (component);
}
