#pragma once

// The main component's insides the self-update tests look at or drive, the wait for its start-up
// downloads to be consumed, and a fixture: a started component in a home folder of its own, with
// its Downloads folder, whose timer the test ticks.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "app/MainComponent.h"
#include "app/download/DownloadSettings.h"
#include "device/ProcessGlobals.h"
#include "lookandfeel/SharedFonts.h"
#include "support/MainComponentTestAccess.h"
#include "support/MainFont.h"
#include "support/RecordingUpdateHooks.h"
#include "support/TempFolder.h"
#include "support/XvfbServer.h"


// Runs the message loop (and so the component's timer) until no download is left; false when one
// is still running after timeoutMs.
inline bool runUntilNoDownload (MainComponent& component, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (MainComponentTestAccess::busy (component) && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return ! MainComponentTestAccess::busy (component);
}

class SelfUpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb.running());
        downloads.createDirectory();
        g_pMainFont = makeMainFont();
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
        component = std::make_unique<MainComponent>();
        ASSERT_TRUE (runUntilNoDownload (*component, 15000));
        component->stopTimer(); // the test ticks
        hooks.boxes.clear();
    }

    void TearDown() override
    {
        component.reset();
        g_pMainFont.reset();
    }

    XvfbServer xvfb;
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder home;
    ScopedEnv homeEnv{ "HOME", home.path };
    ScopedEnv dataEnv{ "XDG_DATA_HOME", std::nullopt };
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", home.path + "/no-driver" };
    juce::File downloads = home / "Downloads";
    RecordingUpdateHooks hooks;
    std::unique_ptr<MainComponent> component;
};
