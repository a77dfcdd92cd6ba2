// The real main component's downloads against the scripted loopback server: the catalog at start,
// a firmware archive from a row's button, the unpacking of real archives and the image check.

#include <gtest/gtest.h>

#include "app/AppLog.h"
#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/download/DownloadSettings.h"
#include "device/ProcessGlobals.h"
#include "platform/sha256/Sha256.h"
#include "support/AppLogLines.h"
#include "support/CatalogText.h"
#include "support/DownloadServer.h"
#include "support/RecordingUpdateHooks.h"
#include "support/TempFolder.h"
#include "support/XvfbSuite.h"
#include "support/Zips.h"

struct MainComponentTestAccess
{
    static juce::OwnedArray<DeviceRow>& rows (MainComponent& c) { return c.rows; }
    static juce::OwnedArray<FirmwareEntry>& firmware (MainComponent& c) { return c.firmwareList; }
    static bool busy (MainComponent& c) { return c.downloadTask != nullptr || c.downloadFinished; }
    static bool downloadFlags (MainComponent& c) { return c.catalogDownload || c.fwDownload || c.appDownload; }
    static juce::ProgressBar& appBar (MainComponent& c) { return *c.appBar; }
    static void tick (MainComponent& c) { c.timerCallback(); }
};
using Access = MainComponentTestAccess;

namespace
{
const juce::String kUserAgent = "TyvoFirmware/1.0.7 (" + juce::SystemStats::getOperatingSystemName() + ")";

juce::String hex (const Sha256Digest& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

// A catalog of one DX16e image (DeviceID 40) of this version, padded with images of other devices
// past the 1024 bytes that tell a catalog from an error page.
juce::String catalogText (int minor, const juce::String& sha = juce::String::repeatedString ("ab", 32), int fillers = 8)
{
    auto elements = catalogElement (40, 7, minor, sha);
    for (int filler = 0; filler < fillers; ++filler)
        elements += catalogElement (200 + filler, 1, 0, sha);
    return catalogDocument ("1.0.7", elements);
}

class DownloadsTest : public XvfbSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb->running());
        ASSERT_TRUE (server.running());
        data().createDirectory();
        setDownloadSettings ({ server.baseUrl(), 1000 });
        updateHooks.answerOk = false;
    }

    void TearDown() override
    {
        component.reset();
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
    }

    static juce::File data() { return dataFolder(); }

    // Starts the component (which requests the catalog) and waits until its download is consumed.
    void start()
    {
        component = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitUntilIdle());
    }

    // The timer runs: its ticks show the progress and consume the download.
    bool waitUntilIdle (int ms = 15000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (Access::busy (*component) && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return ! Access::busy (*component);
    }

    FirmwareEntry* entry (int deviceId, int hi, int lo)
    {
        for (auto* e : Access::firmware (*component))
            if (e->deviceId == deviceId && e->fwRevHi == hi && e->fwRevLo == lo)
                return e;
        return nullptr;
    }

    DeviceRow* addRow (uint32_t serial)
    {
        auto* row = new DeviceRow();
        row->deviceId = 40;
        row->modelCode = 0x28;
        row->serial = serial;
        row->pcb = 1;
        row->fwHi = 6;
        row->fwLo = 5;
        row->description = "1: Tyvo DX16e";
        component->addDevice (row);
        component->refreshUpdateButtons();
        return row;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder home;
    ScopedEnv homeEnv { "HOME", home.path };
    ScopedEnv dataEnv { "XDG_DATA_HOME", std::nullopt };
    TempFolder driverFolder;
    ScopedEnv driverEnv { "TYVO_DRIVER_DIR", driverFolder.path };
    DownloadServer server;
    // A start that passes the image check is cancelled at its confirmation.
    RecordingUpdateHooks updateHooks;
    std::unique_ptr<MainComponent> component;
};
} // namespace

TEST_F (DownloadsTest, CatalogOutcomesKeepTheLastGoodCatalog)
{
    const struct { const char* name; const char* mode; int status; bool refused; const char* served; bool accepted; const char* logLine; } table[] = {
        { "complete", "normal", 200, false, "catalog", true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "no length", "nolength", 200, false, "catalog", true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "404 page", "normal", 404, false, "page", false, "Download of [TyvoFirmware.xml] failed (status 404)." },
        { "404 with a catalog body", "normal", 404, false, "catalog", false, "Download of [TyvoFirmware.xml] failed (status 404)." },
        { "200 error page", "normal", 200, false, "page", false, "Download of [TyvoFirmware.xml] completed successfully." },
        { "truncated", "truncate", 200, false, "catalog", false, "Download of [TyvoFirmware.xml] failed (transfer broken off)." },
        { "stalled", "stall", 200, false, "catalog", false, "Download of [TyvoFirmware.xml] failed (transfer broken off)." },
        { "refused", "normal", 200, true, "catalog", false, "Download of [TyvoFirmware.xml] failed (no connection)." },
    };
    const auto good = catalogText (1);
    const auto previous = catalogText (0);
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        data().getChildFile ("TyvoFirmware.xml").replaceWithText (good, false, false, nullptr);
        data().getChildFile ("TyvoFirmware.xml.old").replaceWithText (previous, false, false, nullptr);
        const auto served = server.folder.write ("served.xml", juce::String (row.served) == "catalog"
                                                                   ? catalogText (2)
                                                                   : "<html><body>Not here<br></body></html>" + juce::String::repeatedString (" ", 2000));
        server.serve ("TyvoFirmware.xml", served, row.mode, row.status);
        if (row.refused)
            setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
        AppLog::logFile().deleteFile();

        const auto started = juce::Time::getMillisecondCounter();
        start();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "every outcome is bounded";

        EXPECT_FALSE (Access::downloadFlags (*component));
        EXPECT_FALSE (Access::appBar (*component).isVisible());
        EXPECT_TRUE (appLogLines().contains (row.logLine));
        EXPECT_EQ (appLogLines().contains ("Download finished"), ! row.refused);

        // The list holds the new image only when the new catalog was taken, else the last good one's.
        EXPECT_EQ (entry (40, 7, 2) != nullptr, row.accepted);
        EXPECT_EQ (entry (40, 7, 1) != nullptr, ! row.accepted);
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").loadFileAsString(), row.accepted ? catalogText (2) : good);
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml.old").loadFileAsString(), row.accepted ? good : previous);
        EXPECT_FALSE (data().getChildFile ("TyvoFirmware.xml.download").exists());

        if (! row.refused)
        {
            const auto requests = server.requests();
            ASSERT_FALSE (requests.empty());
            EXPECT_EQ (requests.back().path, "/firmware/TyvoFirmware.xml");
            EXPECT_EQ (requests.back().query, "OS='" + juce::SystemStats::getOperatingSystemName() + "'");
            EXPECT_EQ (requests.back().userAgent, kUserAgent);
            int userAgents = 0;
            for (const auto& name : requests.back().headers)
                userAgents += name.equalsIgnoreCase ("User-Agent") ? 1 : 0;
            EXPECT_EQ (userAgents, 1);
        }

        component.reset();
        setDownloadSettings ({ server.baseUrl(), 1000 });
    }
}

TEST_F (DownloadsTest, OfflineStartsReadTheBestCopyLeft)
{
    const struct { const char* name; juce::String current; juce::String old; int minorRead; } table[] = {
        { "current copy", catalogText (1), catalogText (0), 1 },
        { "an old error page as current: the copy before", "<html>gone</html>", catalogText (0), 0 },
        { ".old of 1024 bytes is not read", {}, catalogText (0, juce::String::repeatedString ("ab", 32), 0).paddedRight (' ', 1024), -1 },
        { ".old of 1025 bytes is", {}, catalogText (0, juce::String::repeatedString ("ab", 32), 0).paddedRight (' ', 1025), 0 },
    };
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        data().getChildFile ("TyvoFirmware.xml").deleteFile();
        if (row.current.isNotEmpty())
            data().getChildFile ("TyvoFirmware.xml").replaceWithText (row.current, false, false, nullptr);
        data().getChildFile ("TyvoFirmware.xml.old").replaceWithText (row.old, false, false, nullptr);
        ASSERT_EQ (row.old.length() == 1024, data().getChildFile ("TyvoFirmware.xml.old").getSize() == 1024);

        // Two failed starts in a row change no file.
        for (int run = 0; run < 2; ++run)
        {
            start();
            EXPECT_EQ (entry (40, 7, 1) != nullptr, row.minorRead == 1);
            EXPECT_EQ (entry (40, 7, 0) != nullptr, row.minorRead == 0);
            component.reset();
        }
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml.old").loadFileAsString(), row.old);
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").existsAsFile(), row.current.isNotEmpty());
    }
}

TEST_F (DownloadsTest, FirmwareOutcomesMarkOnlyAnImageThatArrived)
{
    const juce::String image = juce::String::repeatedString ("image bytes ", 50);
    const auto imageFile = server.folder.write ("image.tmp", image); // renamed below
    const auto bin = server.folder / "T280712A.bin";
    imageFile.moveFileTo (bin);
    const auto archive = server.folder / "T280712A.zip";
    ASSERT_TRUE (zips::infoZip (archive, { bin }));

    const struct { const char* name; const char* mode; int status; bool refused; bool downloaded; const char* logLine; } table[] = {
        { "complete", "normal", 200, false, true, "Download of firmware file [T280712A.bin] completed successfully." },
        { "no length", "nolength", 200, false, true, "Download of firmware file [T280712A.bin] completed successfully." },
        { "404", "normal", 404, false, false, "Download of [T280712A.zip] failed (status 404)." },
        { "truncated", "truncate", 200, false, false, "Download of [T280712A.zip] failed (transfer broken off)." },
        { "stalled", "stall", 200, false, false, "Download of [T280712A.zip] failed (transfer broken off)." },
        { "refused", "normal", 200, true, false, "Download of [T280712A.zip] failed (no connection)." },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        data().getChildFile ("T280712A.bin").deleteFile();
        server.folder.write ("catalog.xml", catalogText (12, hex (sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8()))));
        server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
        server.serve ("T280712A.zip", archive, row.mode, row.status);
        start();
        if (row.refused)
            setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });

        auto* dx = addRow (0x28a12345);
        ASSERT_NE (dx->selected, nullptr);
        ASSERT_EQ (dx->actionButton->getButtonText(), "Get Firmware");
        dx->actionButton->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (dx->progressBar->isVisible() || ! Access::busy (*component));
        ASSERT_TRUE (waitUntilIdle());

        EXPECT_EQ (dx->selected->downloaded, row.downloaded);
        EXPECT_EQ (data().getChildFile ("T280712A.bin").existsAsFile(), row.downloaded);
        if (row.downloaded)
        {
            EXPECT_EQ (data().getChildFile ("T280712A.bin").loadFileAsString(), image);
        }
        EXPECT_FALSE (data().getChildFile ("T280712A.zip").exists()) << "the archive never stays";
        EXPECT_FALSE (dx->progressBar->isVisible());
        EXPECT_EQ (dx->actionButton->getButtonText(), row.downloaded ? "Update" : "Get Firmware");
        EXPECT_FALSE (Access::downloadFlags (*component));
        EXPECT_TRUE (appLogLines().contains ("Requesting download of firmware file [T280712A.bin]."));
        EXPECT_TRUE (appLogLines().contains (row.logLine));

        if (! row.refused)
        {
            const auto request = server.requests().back();
            EXPECT_EQ (request.path, "/firmware/T280712A.zip");
            EXPECT_EQ (request.query, "SN=2810180837");
            EXPECT_EQ (request.userAgent, kUserAgent);
        }
        component.reset();
        setDownloadSettings ({ server.baseUrl(), 1000 });
    }
}

TEST_F (DownloadsTest, RowWithoutSerialAsksWithADash)
{
    server.folder.write ("catalog.xml", catalogText (12));
    server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
    start();
    auto* row = addRow (0xFFFFFFFF);
    row->actionButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (server.requests().back().path, "/firmware/T280712A.zip");
    EXPECT_EQ (server.requests().back().query, "SN=-");
}

TEST_F (DownloadsTest, ChoiceChangedDuringTheDownloadKeepsTheRequestedImage)
{
    const juce::String image ("the 7.12 image");
    server.folder.write ("catalog.xml", catalogText (12, hex (sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8())))
                                           .replace ("</TyvoFirmware>", "  <Firmware SHA256=\"00\" URL=\"T280713A.zip\" Date=\"Jan 03, 2025\" "
                                                                        "Filename=\"T280713A.bin\" PCBRev=\"1\" FWRevLO=\"13\" FWRevHI=\"7\" DeviceID=\"40\"/>\r\n</TyvoFirmware>"));
    server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
    ASSERT_TRUE (zips::pythonZip (server.folder / "T280712A.zip", { { "T280712A.bin", image } }));
    server.serve ("T280712A.zip", server.folder / "T280712A.zip");
    start();
    component->stopTimer(); // the test decides when the download is consumed

    auto* dx = addRow (0x28a12345);
    dx->firmwareCombo->setSelectedId (0x10000, juce::sendNotificationSync); // 7.12
    auto* requested = dx->selected;
    ASSERT_EQ (requested->fwRevLo, 12);
    dx->actionButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    dx->firmwareCombo->setSelectedId (0x10001, juce::sendNotificationSync); // 7.13 while it downloads
    ASSERT_EQ (dx->selected->fwRevLo, 13);

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (Access::busy (*component) && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        Access::tick (*component);
    }
    EXPECT_TRUE (requested->downloaded);
    EXPECT_EQ (data().getChildFile ("T280712A.bin").loadFileAsString(), image);
    EXPECT_FALSE (dx->selected->downloaded);
    EXPECT_TRUE (appLogLines().contains ("Download of firmware file [T280712A.bin] completed successfully."));
}

TEST_F (DownloadsTest, ArchivesYieldOnlyTheirImage)
{
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    start();
    auto* fw = Access::firmware (*component).add (new FirmwareEntry());
    fw->filename = "T280712A.bin";
    fw->url = "T280712A.zip";
    const auto archive = data().getChildFile (fw->url);
    const auto target = data().getChildFile (fw->filename);
    const auto escaped = data().getParentDirectory().getChildFile ("x.bin");

    const auto imageFile = home.write ("T280712A.bin", "new image");
    const auto other = home.write ("readme.txt", "notes");
    const auto upper = home.write ("T280712A.BIN", "new image");

    using Entries = std::vector<std::pair<juce::String, juce::String>>;
    const struct { const char* name; std::function<bool()> make; const char* result; std::vector<const char*> logged; } table[] = {
        { "Info-ZIP, image and another file", [&] { return zips::infoZip (archive, { other, imageFile }); }, "new image",
          { "Skipping [readme.txt] in the ZIP file: only [T280712A.bin] is taken." } },
        { "Info-ZIP, stored", [&] { return zips::infoZip (archive, { imageFile }, true); }, "new image", {} },
        { "letter case of the name", [&] { return zips::infoZip (archive, { upper }); }, "new image", {} },
        { "empty", [&] { return zips::pythonZip (archive, {}); }, "good image",
          { "Zip file contains no entries!", "Uncompress of ZIP file failed [" } },
        { "truncated", [&] { return zips::pythonZip (archive, Entries { { "T280712A.bin", "new image" } }) && (zips::truncate (archive, 40), true); },
          "good image", { "Zip file contains no entries!" } },
        { "entry shorter than its directory says", [&] { return zips::infoZip (archive, { imageFile }) && (zips::overstateFirstEntrySize (archive), true); },
          "good image", { "Uncompress of [T280712A.bin] failed.", "Uncompress of ZIP file failed [" } },
        { "image in a folder, and a path out", [&] { return zips::pythonZip (archive, { { "sub/T280712A.bin", "evil" }, { "../x.bin", "evil" } }); },
          "good image", { "Skipping [sub/T280712A.bin] in the ZIP file: only [T280712A.bin] is taken.",
                          "Skipping [../x.bin] in the ZIP file: only [T280712A.bin] is taken." } },
        { "the image twice: the first is taken", [&] { return zips::pythonZip (archive, { { "T280712A.bin", "first" }, { "T280712A.bin", "second" } }); },
          "first", { "Skipping [T280712A.bin] in the ZIP file: only [T280712A.bin] is taken." } },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        target.replaceWithText ("good image");
        ASSERT_TRUE (row.make());
        component->unpackFirmwareZip (fw);
        EXPECT_EQ (target.loadFileAsString(), row.result);
        EXPECT_FALSE (escaped.exists());
        EXPECT_FALSE (data().getChildFile ("sub").exists());
        EXPECT_FALSE (data().getChildFile ("readme.txt").exists());
        auto lines = appLogLines();
        EXPECT_TRUE (lines.contains ("Uncompress of ZIP file [" + archive.getFullPathName() + "] to [" + dataFolderPath() + "]."));
        for (const char* expected : row.logged)
        {
            bool found = false;
            for (const auto& line : lines)
                found = found || line.startsWith (expected);
            EXPECT_TRUE (found) << expected;
        }
        // Nothing left beside the image but the archive.
        auto files = data().findChildFiles (juce::File::findFilesAndDirectories, false, "T280712A*");
        EXPECT_EQ (files.size(), 2);
        AppLog::logFile().deleteFile();
    }
}

TEST_F (DownloadsTest, ImageCheckAtThePressRemovesAMismatch)
{
    const juce::String image ("a present image");
    const auto digest = sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8());
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    start();

    const struct { const char* name; bool writeFile; bool rightDigest; bool kept; } table[] = {
        { "matching image", true, true, true },
        { "wrong digest", true, false, false },
        { "file gone, all-zero digest", false, false, false },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // The last case's row still points at its entries: both go together.
        Access::rows (*component).clear (true);
        Access::firmware (*component).clear (true);
        auto* fw = Access::firmware (*component).add (new FirmwareEntry());
        fw->deviceId = 40;
        fw->fwRevHi = 7;
        fw->pcbRev = 1;
        fw->filename = "T280700A.bin";
        fw->date = "Jan 02, 2025";
        fw->downloaded = true;
        fw->expectedSha256 = row.writeFile ? (row.rightDigest ? digest : sha256Of ("x", 1)) : Sha256Digest {};
        const auto file = data().getChildFile (fw->filename);
        file.deleteFile();
        if (row.writeFile)
            file.replaceWithText (image);

        auto* dx = addRow (0x28a12345);
        ASSERT_EQ (dx->actionButton->getButtonText(), "Update");
        dx->actionButton->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (fw->downloaded, row.kept);
        EXPECT_EQ (file.existsAsFile(), row.kept);
        EXPECT_EQ (fw->computedSha256, row.writeFile ? digest : Sha256Digest {});
        const auto lines = appLogLines();
        EXPECT_EQ (lines.contains ("Firmware file [T280700A.bin] has an invalid SHA256 signature.  Removing file."), ! row.kept);
        EXPECT_EQ (lines.contains ("User requested firmware update [T280700A.bin] on [1: Tyvo DX16e] SN [2810180837]."), row.kept);
        EXPECT_EQ (dx->actionButton->getButtonText(), row.kept ? "Update" : "Get Firmware");
        EXPECT_EQ (dx->firmwareCombo->isEnabled(), ! row.kept);
        AppLog::logFile().deleteFile();
    }
}
