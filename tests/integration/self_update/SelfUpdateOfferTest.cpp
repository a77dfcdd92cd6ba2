// The real main component reading catalogs from the loopback server: which announced versions it
// offers, that "CREATEXML" offers none, and that "Cancel" lets the catalog reading go on.

#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/download/DownloadSettings.h"
#include "app/update/SelfUpdate.h"
#include "device/ProcessGlobals.h"
#include "support/DownloadServer.h"
#include "support/ScopedFileLog.h"
#include "support/TempFolder.h"
#include "support/XvfbServer.h"

struct MainComponentTestAccess
{
    static juce::OwnedArray<FirmwareEntry>& firmware (MainComponent& c) { return c.firmwareList; }
    static bool busy (MainComponent& c) { return c.downloadTask != nullptr || c.downloadFinished; }
    static bool appDownload (MainComponent& c) { return c.appDownload; }
};
using Access = MainComponentTestAccess;

namespace
{
constexpr int kImages = 8;

juce::String catalogText (const juce::String& version)
{
    // Past the 1024 bytes that tell a catalog from an error page.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TyvoFirmware Version=\"" + version + "\">\r\n";
    for (int deviceId = 200; deviceId < 200 + kImages; ++deviceId)
    {
        const auto stem = juce::String::formatted ("T%02X%02d%02dA", deviceId, 7, 6);
        text << "  <Firmware SHA256=\"" << juce::String::repeatedString ("ab", 32) << "\" URL=\"" << stem
             << ".zip\" Date=\"Jan 02, 2025\" Filename=\"" << stem << ".bin\" PCBRev=\"1\" FWRevLO=\"6\" "
             << "FWRevHI=\"7\" DeviceID=\"" << deviceId << "\"/>\r\n";
    }
    return text + "</TyvoFirmware>\r\n";
}
} // namespace

TEST (SelfUpdateOffer, OfferedOnlyForANewerVersionAndNeverWithCreateXml)
{
    XvfbServer xvfb;
    ASSERT_TRUE (xvfb.running());
    juce::ScopedJuceInitialiser_GUI gui;
    DownloadServer server;
    ASSERT_TRUE (server.running());

    const struct
    {
        const char* version;
        bool createXml;
        bool asked;
    } cases[] = {
        { "1.0.7", false, false },
        { "1.0.8", false, true },
        { "1.1", false, true },
        { "", false, false },
        { "0.300.0", false, false },
        { "1.0.8abc", false, false },
        { "2.0.0", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + (c.createXml ? " with CREATEXML" : ""));
        TempFolder home;
        ScopedEnv homeEnv ("HOME", home.path);
        ScopedEnv dataEnv ("XDG_DATA_HOME", std::nullopt);
        ScopedEnv driverEnv ("TYVO_DRIVER_DIR", home.path + "/no-driver");
        ScopedFileLog log;
        const auto catalog = home.write ("served.xml", catalogText (c.version));
        server.serve ("TyvoFirmware.xml", catalog);
        setDownloadSettings ({ server.baseUrl(), 2000 });
        g_bCreateXML = c.createXml;

        int asked = 0;
        // "Cancel": the reading goes on as if nothing newer were announced.
        setSelfUpdatePrompt ([&asked] { ++asked; return false; });
        {
            MainComponent component;
            const auto deadline = juce::Time::getMillisecondCounter() + 15000;
            while (Access::busy (component) && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            ASSERT_FALSE (Access::busy (component));

            EXPECT_EQ (asked, c.asked ? 1 : 0);
            EXPECT_EQ (Access::firmware (component).size(), kImages);
            EXPECT_FALSE (Access::appDownload (component));
        }
        setSelfUpdatePrompt ({});
        g_bCreateXML = false;
        for (const auto& request : server.requests())
            EXPECT_FALSE (request.path.contains ("TyvoFirmware.Win")) << request.path;
    }
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
}
