// The real main component reading catalogs from the loopback server: which announced versions it
// offers, that "CREATEXML" offers none, that "Cancel" lets the catalog reading go on, and that
// "Download Now" asks the server for the archive of the announced version.

#include <gtest/gtest.h>

#include "app/catalog/DataFolder.h"
#include "app/download/DownloadSettings.h"
#include "device/ProcessGlobals.h"
#include "support/AppSandbox.h"
#include "support/AppVersions.h"
#include "support/CatalogText.h"
#include "support/DownloadServer.h"
#include "support/MainComponentTestAccess.h"
#include "support/RecordingUpdateHooks.h"
#include "support/XvfbServer.h"

using Access = MainComponentTestAccess;

namespace
{
constexpr int kImages = 8;

juce::String catalogText (const juce::String& version)
{
    // Past the 1024 bytes that tell a catalog from an error page.
    juce::String elements;
    for (int deviceId = 200; deviceId < 200 + kImages; ++deviceId)
        elements += catalogElement (deviceId, 7, 6);
    return catalogDocument (version, elements);
}
} // namespace

TEST (SelfUpdateOffer, OfferedOnlyForANewerVersionAndNeverWithCreateXml)
{
    XvfbServer xvfb;
    ASSERT_TRUE (xvfb.running());
    juce::ScopedJuceInitialiser_GUI gui;
    DownloadServer server;
    ASSERT_TRUE (server.running());

    const auto newer = appVersions::newer();
    const auto twoNumbers = appVersions::nextMinor();
    const struct
    {
        juce::String version;
        bool createXml;
        bool downloadNow;       // the answer, when asked
        juce::String requested; // the archive asked of the server, if any
    } cases[] = {
        { appVersions::running(), false, false, {} },
        { newer, false, false, {} },
        { twoNumbers, false, false, {} },
        { "", false, false, {} },
        { "0.300.0", false, false, {} },
        { newer + "abc", false, false, {} },
        { newer, true, true, {} },
        { newer, false, true, appVersions::newerArchiveName() },
        { twoNumbers, false, true, appVersions::archiveName (twoNumbers) },
    };
    const juce::StringArray offered{ newer, twoNumbers };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version + (c.createXml ? " with CREATEXML" : "") + (c.downloadNow ? ", Download Now" : ", Cancel"));
        const bool asked = offered.contains (c.version) && ! c.createXml;
        RecordingUpdateHooks hooks;
        hooks.answerOk = c.downloadNow;
        AppSandbox sandbox{ AppSandbox::Options().componentLater() };
        const auto downloads = sandbox.home / "Downloads";
        downloads.createDirectory();
        const auto catalog = sandbox.home.write ("served.xml", catalogText (c.version));
        server.serve ("TyvoFirmware.xml", catalog);
        const auto requestsBefore = server.requests().size();
        setDownloadSettings ({ server.baseUrl(), 2000 });
        g_bCreateXML = c.createXml;

        {
            auto& component = sandbox.buildComponent();
            ASSERT_TRUE (Access::runUntilNoDownload (component, 15000));

            EXPECT_EQ (hooks.boxes, asked ? std::vector<juce::String>{ "New version available" } : std::vector<juce::String>{});
            EXPECT_EQ (hooks.okButtons, asked ? std::vector<juce::String>{ "Download Now" } : std::vector<juce::String>{});
            // Whatever the answer, every entry is read.
            EXPECT_EQ (Access::firmware (component).size(), kImages);
            EXPECT_FALSE (Access::appDownload (component));
            EXPECT_TRUE (hooks.exitCodes.empty());
        }
        sandbox.component.reset();
        g_bCreateXML = false;

        juce::StringArray archives;
        const auto requests = server.requests();
        for (size_t i = requestsBefore; i < requests.size(); ++i)
            if (requests[i].path.contains ("TyvoFirmware.Win"))
                archives.add (requests[i].path.fromLastOccurrenceOf ("/", false, false));
        EXPECT_EQ (archives, c.requested.isNotEmpty() ? juce::StringArray{ c.requested } : juce::StringArray{});
        // The server has no archive: the failed download leaves nothing behind.
        EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
}
