#pragma once

// The self-update tests' fixture: a started main component in a sandbox of its own, on a private X
// server, with its Downloads folder made and its start-up catalog request (to a closed port)
// consumed; its timer is stopped, so the test ticks it, and the update hooks are recorded.

#include <gtest/gtest.h>

#include "app/download/DownloadSettings.h"
#include "support/AppSandbox.h"
#include "support/MainComponentTestAccess.h"
#include "support/RecordingUpdateHooks.h"
#include "support/XvfbServer.h"

class SelfUpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb.running());
        downloads.createDirectory();
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
        auto& component = sandbox.buildComponent();
        ASSERT_TRUE (MainComponentTestAccess::runUntilNoDownload (component, 15000));
        component.stopTimer(); // the test ticks
        hooks.boxes.clear();
    }

    XvfbServer xvfb;
    RecordingUpdateHooks hooks;
    AppSandbox sandbox{ AppSandbox::Options().componentLater().withSharedFonts() };
    const juce::File downloads = sandbox.home / "Downloads";
};
