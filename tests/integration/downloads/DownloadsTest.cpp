// The real main component's downloads against the scripted loopback server: the catalog at start,
// a firmware archive from a row's button, the unpacking of real archives and the image check.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <X11/Xlib.h>

#include "app/AppInfo.h"
#include "app/AppLog.h"
#include "app/MainAppWindow.h"
#include "app/MainComponent.h"
#include "app/TyvoFirmwareApplication.h"
#include "app/catalog/DataFolder.h"
#include "app/download/ArchiveCheck.h"
#include "app/download/CatalogFiles.h"
#include "app/download/DownloadSettings.h"
#include "device/ProcessGlobals.h"
#include "platform/sha256/Sha256.h"
#include "support/AppLogLines.h"
#include "support/AppSandbox.h"
#include "support/AppVersions.h"
#include "support/CatalogText.h"
#include "support/DownloadServer.h"
#include "support/FailingFileCalls.h"
#include "support/FileSizeLimit.h"
#include "support/FolderSnapshot.h"
#include "support/HostileCatalogs.h"
#include "support/ForgivingXErrors.h"
#include "support/MainComponentTestAccess.h"
#include "support/PeakMemory.h"
#include "support/RecordingUpdateHooks.h"
#include "support/Zips.h"

using Access = MainComponentTestAccess;

namespace
{
// The User-Agent every request must carry: the product name, the version from AppInfo and the OS
// name in parentheses. The tests compare it with what the server recorded.
const juce::String kUserAgent =
    juce::String ("TyvoFirmware/") + AppInfo::version + " (" + juce::SystemStats::getOperatingSystemName() + ")";

// JUCE writes the digest bytes as hex digits with no separators (group size 0), so a 32-byte
// digest gives 64 characters, the form the catalog's SHA256 attribute holds.
juce::String hex (const Sha256Digest& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

// A catalog of one DX16e image (DeviceID 40) of this version, padded with images of other devices
// past the 1024 bytes that tell a catalog from an error page.
juce::String catalogText (int minor, const juce::String& sha = juce::String::repeatedString ("ab", 32), int fillers = 8)
{
    // The only element the tests look up, for DeviceID 40 and revision 7.minor. The fillers use
    // device ids from 200 upward, so entry (40, …) never matches one of them.
    auto elements = catalogElement (40, 7, minor, sha);
    for (int filler = 0; filler < fillers; ++filler)
        elements += catalogElement (200 + filler, 1, 0, sha);
    // The document is stamped with the running version's own catalog header, so the component
    // takes it as meant for itself.
    return catalogDocument (appVersions::running(), elements);
}

// Each test gets its own sandboxed home and data folder, a scripted loopback server and recording
// update hooks. The component is built only when a test calls start(), so files written before
// that are what it reads at construction.
class DownloadsTest : public ForgivingWindowSuite
{
protected:
    void SetUp() override
    {
        // The component opens windows, so a test cannot run without the virtual X server. The
        // server must also be listening before any catalog is requested.
        ASSERT_TRUE (xvfb->running());
        ASSERT_TRUE (server.running());
        // The data folder must exist before a test writes catalog copies into it.
        data().createDirectory();
        setDownloadSettings ({ server.baseUrl(), 1000 });
        // Every update the tests start ends at its confirmation, so no test goes on into a real
        // device update.
        updateHooks.answerOk = false;
    }

    // Afterwards the settings point at port 1 on the loopback address, where nothing listens. Any
    // download started after the test then fails as "no connection" rather than reaching this
    // test's server.
    void TearDown() override
    {
        // The component goes first, so none of its downloads or timers outlive the server and
        // sandbox.
        sandbox.component.reset();
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
    }

    // The folder where the catalog copies, the ".download" temporary, archives and unpacked images
    // are kept.
    static juce::File data()
    {
        return dataFolder();
    }

    // Starts the component (which requests the catalog) and waits until its download is consumed.
    void start()
    {
        // Building the component starts the catalog request at once. The settings must point where
        // the test wants before this call.
        sandbox.buildComponent();
        // Fails the test if the catalog download is not consumed within 15 s.
        ASSERT_TRUE (waitUntilIdle());
    }

    // The timer runs: its ticks show the progress and consume the download.
    bool waitUntilIdle (int ms = 15000)
    {
        // Returns false when a download is still present after `ms`. Callers assert on it, so a
        // hang shows as a failure rather than a stuck test.
        return Access::runUntilNoDownload (*sandbox.component, ms);
    }

    // Linear search of the component's firmware list by device and revision. Returns nullptr when
    // the catalog read did not list that image, which is how the tests tell which catalog copy was
    // read.
    FirmwareEntry* entry (int deviceId, int hi, int lo)
    {
        for (auto* e : Access::firmware (*sandbox.component))
            if (e->deviceId == deviceId && e->fwRevHi == hi && e->fwRevLo == lo)
                return e;
        return nullptr;
    }

    // A DX16e row (DeviceID 40, the id the catalogs list) on firmware 6.5, with the given serial.
    // The component takes the row, so the pointer is good only while the component lives and its
    // rows are not cleared.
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
        sandbox.component->addDevice (row);
        // Chooses each row's image and sets the button text ("Get Firmware" or "Update"), which
        // the tests read right after.
        sandbox.component->refreshUpdateButtons();
        return row;
    }

    // Serves named files from its own folder, in a mode ("normal", "nolength", "truncate",
    // "stall", "trickle", "redirect") and with a status, and records each request's path, query,
    // User-Agent and header names.
    DownloadServer server;
    // A start that passes the image check is cancelled at its confirmation.
    RecordingUpdateHooks updateHooks;
    // componentLater leaves the component unbuilt until start(), so each test or table row can set
    // files and settings first.
    AppSandbox sandbox{ AppSandbox::Options().componentLater() };
};
} // namespace

// Each row writes both stored copies, serves one body and starts the component once. It then
// checks which copy was read, which files were rotated and that the request was well formed.
TEST_F (DownloadsTest, CatalogOutcomesKeepTheLastGoodCatalog)
{
    // served: "catalog", "page" (not XML) or "sign-in" (a well-formed page, no catalog); current: whether
    // "TyvoFirmware.xml" holds a good catalog (else the sign-in page, kept by an older version).
    const struct
    {
        const char* name;
        const char* mode;
        int status;
        bool refused;
        const char* served;
        bool currentGood;
        bool accepted;
        const char* logLine;
    } table[] = {
        { "complete", "normal", 200, false, "catalog", true, true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "no length", "nolength", 200, false, "catalog", true, true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "404 page", "normal", 404, false, "page", true, false, "Download of [TyvoFirmware.xml] failed (status 404)." },
        { "404 with a catalog body", "normal", 404, false, "catalog", true, false, "Download of [TyvoFirmware.xml] failed (status 404)." },
        { "200 error page", "normal", 200, false, "page", true, false, "Download of [TyvoFirmware.xml] completed successfully." },
        { "200 sign-in page", "normal", 200, false, "sign-in", true, false, "Download of [TyvoFirmware.xml] completed successfully." },
        { "200 sign-in page, the current copy one too: .old is read", "normal", 200, false, "sign-in", false, false,
          "Download of [TyvoFirmware.xml] completed successfully." },
        { "truncated", "truncate", 200, false, "catalog", true, false, "Download of [TyvoFirmware.xml] failed (transfer broken off)." },
        { "stalled", "stall", 200, false, "catalog", true, false, "Download of [TyvoFirmware.xml] failed (transfer broken off)." },
        { "refused", "normal", 200, true, "catalog", true, false, "Download of [TyvoFirmware.xml] failed (no connection)." },
    };
    // The catalogs are told apart by minor: 1 is the current copy, 0 the copy before it, 2 the
    // served one.
    const auto good = catalogText (1);
    const auto previous = catalogText (0);
    // The sign-in page is 40 × 34 bytes of paragraphs plus its head, well past 1024 bytes, so it
    // passes the size test. Only its content, a well-formed page with no catalog, can reject it.
    const auto signIn = "<html><head><title>Sign in</title></head><body><form action=\"/login\"><input name=\"user\"/></form>" +
                        juce::String::repeatedString ("<p>Please sign in to continue.</p>", 40) + "</body></html>";
    // The error page is padded with 2000 spaces for the same reason, but it is not XML (an
    // unclosed <br>).
    const std::map<juce::String, juce::String> bodies = {
        { "catalog", catalogText (2) },
        { "page", "<html><body>Not here<br></body></html>" + juce::String::repeatedString (" ", 2000) },
        { "sign-in", signIn },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // When currentGood is false the current copy holds the sign-in page, as an older version
        // could have stored it. The reader must then fall back to .old.
        const auto current = row.currentGood ? good : signIn;
        data().getChildFile ("TyvoFirmware.xml").replaceWithText (current, false, false, nullptr);
        data().getChildFile ("TyvoFirmware.xml.old").replaceWithText (previous, false, false, nullptr);
        // Rewritten for each row, with the row's mode and status.
        server.serve ("TyvoFirmware.xml", server.folder.write ("served.xml", bodies.at (row.served)), row.mode, row.status);
        if (row.refused)
            setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
        // Each row reads a fresh log, so a line from an earlier row cannot satisfy its check.
        AppLog::logFile().deleteFile();

        const auto started = juce::Time::getMillisecondCounter();
        start();
        // Covers the stalled and truncated modes too, so no outcome may wait on the server without
        // end.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "every outcome is bounded";

        // All download state has been cleared, and the progress bar is hidden again.
        EXPECT_FALSE (Access::downloadFlags (*sandbox.component));
        EXPECT_FALSE (Access::appBar (*sandbox.component)->isVisible());
        EXPECT_TRUE (appLogLines().contains (row.logLine));
        // "Download finished" is logged whenever the server answered, even with a 404 or a broken
        // transfer. It is not logged when no connection was made.
        EXPECT_EQ (appLogLines().contains ("Download finished"), ! row.refused);

        // The list holds the new image only when the new catalog was taken, else the last good one's:
        // the current copy's, or the one before when the current copy is no catalog.
        const int minorRead = row.accepted ? 2 : (row.currentGood ? 1 : 0);
        for (int minor = 0; minor <= 2; ++minor)
            EXPECT_EQ (entry (40, 7, minor) != nullptr, minor == minorRead) << minor;
        // On acceptance the served body becomes the current copy and the old current copy moves to
        // .old. Otherwise both files keep what the row wrote.
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").loadFileAsString(), row.accepted ? catalogText (2) : current);
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml.old").loadFileAsString(), row.accepted ? good : previous);
        // The temporary the body is written to never remains, whatever the outcome.
        EXPECT_FALSE (data().getChildFile ("TyvoFirmware.xml.download").exists());

        if (! row.refused)
        {
            const auto requests = server.requests();
            ASSERT_FALSE (requests.empty());
            EXPECT_EQ (requests.back().path, "/firmware/TyvoFirmware.xml");
            // The OS name travels quoted in the query, as OS='…'.
            EXPECT_EQ (requests.back().query, "OS='" + juce::SystemStats::getOperatingSystemName() + "'");
            EXPECT_EQ (requests.back().userAgent, kUserAgent);
            // The header is counted by name, ignoring case, so the component's User-Agent must
            // replace any default rather than be sent next to it.
            int userAgents = 0;
            for (const auto& name : requests.back().headers)
                userAgents += name.equalsIgnoreCase ("User-Agent") ? 1 : 0;
            EXPECT_EQ (userAgents, 1);
        }

        // The component is rebuilt for every row. The settings go back to the server after a
        // refused row pointed them at port 1.
        sandbox.component.reset();
        setDownloadSettings ({ server.baseUrl(), 1000 });
    }
}

// Redirects are followed as far as a browser would, to HTTP(S) only; the final answer decides.
TEST_F (DownloadsTest, CatalogRedirectsAreFollowedToTheirEnd)
{
    // The target of the accepted redirects. It holds minor 2, so listing 7.2 proves the redirect
    // was followed.
    server.serve ("moved.xml", server.folder.write ("moved.xml", catalogText (2)));
    const struct
    {
        const char* name;
        juce::String location;
        int status;
        bool accepted;
        const char* logLine;
    } table[] = {
        { "302 to the server's other file", "/firmware/moved.xml", 302, true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "301 to a full address", server.baseUrl() + "moved.xml", 301, true, "Download of [TyvoFirmware.xml] completed successfully." },
        { "302 to a missing file", "/firmware/gone.xml", 302, false, "Download of [TyvoFirmware.xml] failed (status 404)." },
        { "302 to another protocol", "ftp://127.0.0.1/firmware/moved.xml", 302, false,
          "Download of [TyvoFirmware.xml] failed (a redirect to another scheme refused)." },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // The current copy holds minor 1, so a refused redirect leaves 7.1 listed.
        data().getChildFile ("TyvoFirmware.xml").replaceWithText (catalogText (1), false, false, nullptr);
        server.serve ("TyvoFirmware.xml", server.folder.write ("location.txt", row.location), "redirect", row.status);
        AppLog::logFile().deleteFile();
        start();
        EXPECT_TRUE (appLogLines().contains (row.logLine)) << appLogLines().joinIntoString ("\n");
        // Exactly one of the two images is listed: the redirected catalog's 7.2 when it was taken,
        // else the current copy's 7.1.
        EXPECT_EQ (entry (40, 7, 2) != nullptr, row.accepted);
        EXPECT_EQ (entry (40, 7, 1) != nullptr, ! row.accepted);
        sandbox.component.reset();
    }
}

TEST_F (DownloadsTest, OfflineStartsReadTheBestCopyLeft)
{
    // No server is reached (port 1 below), so only the stored copies decide. An empty `current`
    // means the row has no current file at all, and minorRead -1 means neither image may be
    // listed.
    const struct
    {
        const char* name;
        juce::String current;
        juce::String old;
        int minorRead;
    } table[] = {
        { "current copy", catalogText (1), catalogText (0), 1 },
        { "an old error page as current: the copy before", "<html>gone</html>", catalogText (0), 0 },
        { ".old of 1024 bytes is not read", {}, catalogText (0, juce::String::repeatedString ("ab", 32), 0).paddedRight (' ', 1024), -1 },
        { ".old of 1025 bytes is", {}, catalogText (0, juce::String::repeatedString ("ab", 32), 0).paddedRight (' ', 1025), 0 },
    };
    // Every start in this test fails to connect.
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        data().getChildFile ("TyvoFirmware.xml").deleteFile();
        if (row.current.isNotEmpty())
            data().getChildFile ("TyvoFirmware.xml").replaceWithText (row.current, false, false, nullptr);
        data().getChildFile ("TyvoFirmware.xml.old").replaceWithText (row.old, false, false, nullptr);
        // Holds both ways, so the 1024-byte row really has 1024 bytes on disk, and the other rows
        // do not.
        ASSERT_EQ (row.old.length() == 1024, data().getChildFile ("TyvoFirmware.xml.old").getSize() == 1024);

        // Two failed starts in a row change no file.
        for (int run = 0; run < 2; ++run)
        {
            // A second failed start must read the same copy. The first failure must therefore not
            // have moved the current copy to .old or deleted it.
            start();
            EXPECT_EQ (entry (40, 7, 1) != nullptr, row.minorRead == 1);
            EXPECT_EQ (entry (40, 7, 0) != nullptr, row.minorRead == 0);
            sandbox.component.reset();
        }
        // After both runs the stored files are exactly as written.
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml.old").loadFileAsString(), row.old);
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").existsAsFile(), row.current.isNotEmpty());
    }
}

// A hostile catalog, served or stored, never reaches the list nor replaces a copy: a served one
// leaves the current copy as the last good catalog, a stored one is passed over for the copy
// before it. Each start stays within a bound of time, also with 50 MB in one token.
TEST_F (DownloadsTest, HostileCatalogsNeverReplaceTheLastGoodOne)
{
    const auto good = catalogText (1);
    const auto previous = catalogText (0);
    const auto current = data().getChildFile ("TyvoFirmware.xml");
    const auto old = data().getChildFile ("TyvoFirmware.xml.old");
    // A start lists the image of the copy it fell back on, never the hostile one's.
    const auto startReading = [this] (int minorRead)
    {
        const auto started = juce::Time::getMillisecondCounter();
        start();
        // The bound holds for every hostile catalog, including the one of 50 MB in one token.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
        EXPECT_EQ (entry (40, 7, 9), nullptr);
        EXPECT_NE (entry (40, 7, minorRead), nullptr);
        sandbox.component.reset();
    };
    for (const auto& hostile : hostile::catalogs())
    {
        SCOPED_TRACE (hostile.name);
        // Each hostile catalog starts from the same pair of stored copies.
        old.replaceWithText (previous, false, false, nullptr);

        // Served: the download is refused and the current copy read in its place.
        current.replaceWithText (good, false, false, nullptr);
        // hostile.write reports whether the file could be made. A failure stops the row, so no
        // check runs against a missing file.
        ASSERT_TRUE (hostile.write (server.folder / "served.xml"));
        server.serve ("TyvoFirmware.xml", server.folder / "served.xml");
        startReading (1);
        // A refused download rotates nothing: neither copy changes, and no temporary remains.
        EXPECT_EQ (current.loadFileAsString(), good);
        EXPECT_EQ (old.loadFileAsString(), previous);
        EXPECT_FALSE (data().getChildFile ("TyvoFirmware.xml.download").exists());

        // Stored as the current copy, offline: the copy before it is read, and neither changes.
        ASSERT_TRUE (hostile.write (current));
        // Compared by size after the start, so any rewrite of the hostile copy in place shows.
        const auto size = current.getSize();
        // Offline, so the start has only the stored copies. It must pass over the hostile current
        // copy and read .old's 7.0.
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
        startReading (0);
        EXPECT_EQ (current.getSize(), size);
        EXPECT_EQ (old.loadFileAsString(), previous);
        // The next hostile catalog is served again, so the server address comes back.
        setDownloadSettings ({ server.baseUrl(), 1000 });
    }
    (server.folder / "served.xml").deleteFile();
    current.deleteFile();
}

TEST_F (DownloadsTest, FirmwareOutcomesMarkOnlyAnImageThatArrived)
{
    // 600 bytes of image, whose digest goes into the served catalog.
    const juce::String image = juce::String::repeatedString ("image bytes ", 50);
    // Written under a temporary name and renamed, so that Info-ZIP stores the entry under the
    // image's own name.
    const auto imageFile = server.folder.write ("image.tmp", image); // renamed below
    const auto bin = server.folder / "T280712A.bin";
    imageFile.moveFileTo (bin);
    const auto archive = server.folder / "T280712A.zip";
    // One archive serves every row. Only the transfer mode and status change.
    ASSERT_TRUE (zips::infoZip (archive, { bin }));

    const struct
    {
        const char* name;
        const char* mode;
        int status;
        bool refused;
        bool downloaded;
        const char* logLine;
    } table[] = {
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
        // The image is deleted first, so a "downloaded" flag can come only from this row's
        // download.
        data().getChildFile ("T280712A.bin").deleteFile();
        // The catalog lists 7.12 with the image's true digest, so an image that arrived whole
        // passes the check.
        server.folder.write ("catalog.xml", catalogText (12, hex (sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8()))));
        server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
        server.serve ("T280712A.zip", archive, row.mode, row.status);
        start();
        // The catalog came from the server at start, but the archive request that follows goes to
        // port 1 and is refused.
        if (row.refused)
            setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });

        auto* dx = addRow (0x28a12345);
        // The catalog's 7.12 was chosen for the row, and with no image yet the button offers to
        // fetch it.
        ASSERT_NE (dx->selected, nullptr);
        ASSERT_EQ (dx->actionButton->getButtonText(), "Get Firmware");
        dx->actionButton->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // At loopback speed the download may already be over after 20 ms. Either the bar is
        // showing or nothing is busy.
        EXPECT_TRUE (dx->progressBar->isVisible() || ! Access::busy (*sandbox.component));
        ASSERT_TRUE (waitUntilIdle());

        EXPECT_EQ (dx->selected->downloaded, row.downloaded);
        // The image file and the entry's flag agree in every outcome.
        EXPECT_EQ (data().getChildFile ("T280712A.bin").existsAsFile(), row.downloaded);
        if (row.downloaded)
        {
            EXPECT_EQ (data().getChildFile ("T280712A.bin").loadFileAsString(), image);
        }
        // Complete or failed, the downloaded archive is removed. Only the unpacked image remains.
        EXPECT_FALSE (data().getChildFile ("T280712A.zip").exists()) << "the archive never stays";
        EXPECT_FALSE (dx->progressBar->isVisible());
        EXPECT_EQ (dx->actionButton->getButtonText(), row.downloaded ? "Update" : "Get Firmware");
        // The row's button and choice are enabled again once the download ends, whatever its
        // outcome.
        EXPECT_TRUE (dx->actionButton->isEnabled()) << "the row is free again";
        EXPECT_TRUE (dx->firmwareCombo->isEnabled());
        EXPECT_FALSE (Access::downloadFlags (*sandbox.component));
        EXPECT_TRUE (appLogLines().contains ("Requesting download of firmware file [T280712A.bin]."));
        EXPECT_TRUE (appLogLines().contains (row.logLine));

        if (! row.refused)
        {
            const auto request = server.requests().back();
            EXPECT_EQ (request.path, "/firmware/T280712A.zip");
            // The query carries the row's serial. The same text appears in the update request line
            // logged elsewhere in these tests.
            EXPECT_EQ (request.query, "SN=2810180837");
            EXPECT_EQ (request.userAgent, kUserAgent);
        }
        sandbox.component.reset();
        setDownloadSettings ({ server.baseUrl(), 1000 });
    }
}

// A serial of all ones is sent as "SN=-".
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
    // A second element, 7.13, is added before the closing tag. Its "00" digest is never checked,
    // since 7.13 is not fetched here.
    server.folder.write (
        "catalog.xml",
        catalogText (12, hex (sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8())))
            .replace ("</TyvoFirmware>",
                      "  <Firmware SHA256=\"00\" URL=\"T280713A.zip\" Date=\"Jan 03, 2025\" "
                      "Filename=\"T280713A.bin\" PCBRev=\"1\" FWRevLO=\"13\" FWRevHI=\"7\" DeviceID=\"40\"/>\r\n</TyvoFirmware>"));
    server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
    // An archive made by Python's zip module, holding the entry with the given text.
    ASSERT_TRUE (zips::pythonZip (server.folder / "T280712A.zip", { { "T280712A.bin", image } }));
    server.serve ("T280712A.zip", server.folder / "T280712A.zip");
    start();
    // With the timer stopped the download is consumed only by the ticks below, so the choice can
    // change while it runs.
    sandbox.component->stopTimer(); // the test decides when the download is consumed

    auto* dx = addRow (0x28a12345);
    // Combo ids start at 0x10000 in catalog order, so 0x10001 is 7.13, as the asserts after each
    // choice confirm.
    dx->firmwareCombo->setSelectedId (0x10000, juce::sendNotificationSync); // 7.12
    // The entry that was asked for is kept, to check it after the selection has moved on.
    auto* requested = dx->selected;
    ASSERT_EQ (requested->fwRevLo, 12);
    dx->actionButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    dx->firmwareCombo->setSelectedId (0x10001, juce::sendNotificationSync); // 7.13 while it downloads
    ASSERT_EQ (dx->selected->fwRevLo, 13);

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Ticks by hand until the download is consumed, for at most 10 s.
    while (Access::busy (*sandbox.component) && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        Access::tick (*sandbox.component);
    }
    // The download marks the entry it was started for, not the one selected when it ended.
    EXPECT_TRUE (requested->downloaded);
    EXPECT_EQ (data().getChildFile ("T280712A.bin").loadFileAsString(), image);
    // 7.13 was never fetched, so it stays unmarked although it is now selected.
    EXPECT_FALSE (dx->selected->downloaded);
    EXPECT_TRUE (appLogLines().contains ("Download of firmware file [T280712A.bin] completed successfully."));
}

// Every archive the server could send, hostile ones included: only a whole image of the catalog's
// name is ever written, and nothing else anywhere in the home folder changes.
TEST_F (DownloadsTest, ArchivesYieldOnlyTheirImage)
{
    // Offline, so the start only builds the component. The archive is placed by hand and unpacked
    // directly, with no download.
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    start();
    // A bare entry with only a file name and an archive name, enough for unpackFirmwareZip to find
    // the archive and name the image it may write.
    auto* fw = Access::firmware (*sandbox.component).add (new FirmwareEntry());
    fw->filename = "T280712A.bin";
    fw->url = "T280712A.zip";
    const auto archive = data().getChildFile (fw->url);
    const auto target = data().getChildFile (fw->filename);
    // An existing file outside the data folder, which the link rows try to reach.
    const auto outside = sandbox.home.write ("outside.bin", "outside image");

    // The archive's sources live in the home folder, so the snapshot covers them too.
    const auto imageFile = sandbox.home.write ("T280712A.bin", "new image");
    const auto other = sandbox.home.write ("readme.txt", "notes");
    // Same name in other letter case. The row using it shows the name is matched ignoring case.
    const auto upper = sandbox.home.write ("T280712A.BIN", "new image");
    // A valid UTF-8 name. The "not UTF-8" row later swaps its two accented bytes for two bytes
    // that are not UTF-8.
    const juce::String accented = juce::CharPointer_UTF8 ("notes\xc3\xa9.txt");

    // The exact log text for an archive whose declared sizes sum to one byte past
    // kMaxUnpackedBytes.
    const auto pastTheBound = "ZIP file refused: its entries declare " + juce::String (kMaxUnpackedBytes + 1) + " bytes, more than the " +
                              juce::String (kMaxUnpackedBytes) + " allowed.";
    using Entries = std::vector<zips::Item>;
    const struct
    {
        const char* name;
        std::function<bool()> make;
        const char* result;
        std::vector<const char*> logged;
    } table[] = {
        { "Info-ZIP, image and another file",
          [&] {
              return zips::infoZip (archive, { other, imageFile });
          },
          "new image",
          { "Skipping 1 other entry in the ZIP file: only [T280712A.bin] is taken." } },
        { "Info-ZIP, stored", [&] { return zips::infoZip (archive, { imageFile }, true); }, "new image", {} },
        { "exactly the byte bound",
          [&] {
              // One archive padded, with one other entry, to exactly the firmware byte bound. It
              // is still accepted and its image taken.
              return zips::pythonZips ({ { archive, { { "T280712A.bin", "new image" } }, {}, downloadSettings().firmwareMaxBytes } });
          },
          "new image",
          { "Skipping 1 other entry in the ZIP file: only [T280712A.bin] is taken." } },
        { "exactly the entry bound",
          [&] {
              // The image plus firmwareMaxEntries − 1 others, exactly the entry bound. The log's
              // "1023 other entries" means the bound is 1024 entries under these settings.
              return zips::pythonZips (
                  { { archive, { { "T280712A.bin", "new image" } }, { downloadSettings().firmwareMaxEntries - 1, "other" } } });
          },
          "new image",
          { "Skipping 1023 other entries in the ZIP file: only [T280712A.bin] is taken." } },
        { "entries with comments",
          [&]
          {
              return zips::pythonZip (archive, { { "T280712A.bin", "new image", false, 0644, "the image" },
                                                 { "readme.txt", "notes", false, 0644, "the notes" } });
          },
          "new image",
          { "Skipping 1 other entry in the ZIP file: only [T280712A.bin] is taken." } },
        { "letter case of the name", [&] { return zips::infoZip (archive, { upper }); }, "new image", {} },
        { "empty",
          [&] { return zips::pythonZip (archive, {}); },
          nullptr,
          { "Zip file contains no entries!", "Uncompress of ZIP file failed [" } },
        { "truncated",
          [&] {
              // Cut to 40 bytes, the archive loses its directory, and the reader finds no entries.
              return zips::pythonZip (archive, Entries{ { "T280712A.bin", "new image" } }) && (zips::truncate (archive, 40), true);
          },
          nullptr,
          { "Zip file contains no entries!" } },
        { "entry shorter than its directory says",
          [&] { return zips::infoZip (archive, { imageFile }) && (zips::overstateFirstEntrySize (archive), true); },
          nullptr,
          { "ZIP file refused: entry [T280712A.bin] holds fewer bytes than its directory declares.", "Uncompress of ZIP file failed [" } },
        { "image in a folder, and a path out",
          [&] {
              // The image sits in a subfolder, so it is not the catalog's file. The "../" entry
              // refuses the whole archive, and the good image is kept.
              return zips::pythonZip (archive, { { "sub/T280712A.bin", "evil" }, { "../x.bin", "evil" } });
          },
          nullptr,
          { "ZIP file refused: entry [../x.bin] lies outside its folder.", "Uncompress of ZIP file failed [" } },
        { "the home folder",
          [&] {
              // A good image next to a "~" entry: the one bad entry refuses the whole archive, so
              // even the image is not written.
              return zips::pythonZip (archive, { { "T280712A.bin", "new image" }, { "~/x.bin", "evil" } });
          },
          nullptr,
          { "ZIP file refused: entry [~/x.bin] has a part starting with \"~\"." } },
        { "the desktop's autostart",
          [&] {
              // The same rule also covers a path deep under "~", so no desktop autostart entry can
              // be made.
              return zips::pythonZip (archive, { { "T280712A.bin", "new image" }, { "~/.config/autostart/x.desktop", "evil" } });
          },
          nullptr,
          { "ZIP file refused: entry [~/.config/autostart/x.desktop] has a part starting with \"~\"." } },
        { "an empty name",
          [&] {
              return zips::pythonZip (archive, { { "T280712A.bin", "new image" }, { "", "evil" } });
          },
          nullptr,
          { "ZIP file refused: an entry has no name." } },
        { "a name that is not UTF-8",
          [&]
          {
              return zips::pythonZip (archive, { { "T280712A.bin", "new image" }, { accented, "evil" } }) &&
                     (zips::replaceBytes (archive, accented.toStdString(), "notes\xff\xfe.txt"), true);
          },
          nullptr,
          { "ZIP file refused: entry [notes\\xff\\xfe.txt] is not named in UTF-8 text." } },
        { "the image twice",
          [&] {
              return zips::pythonZip (archive, { { "T280712A.bin", "first" }, { "t280712a.BIN", "second" } });
          },
          nullptr,
          { "ZIP file refused: entry [t280712a.BIN] appears twice." } },
        { "a link named as the image",
          [&] {
              // The third field makes the entry a symbolic link whose target is the outside file's
              // path. A link is refused even under the image's name.
              return zips::pythonZip (archive, { { "T280712A.bin", outside.getFullPathName(), true } });
          },
          nullptr,
          { "ZIP file refused: entry [T280712A.bin] is a link." } },
        { "onto a link already there",
          [&] { return zips::infoZip (archive, { imageFile }) && target.deleteFile() && outside.createSymbolicLink (target, true); },
          nullptr,
          { "ZIP file refused: entry [T280712A.bin] leads outside its folder." } },
        { "past the bound",
          [&]
          { return zips::infoZip (archive, { imageFile }) && (zips::declareSize (archive, 0, (uint32_t) kMaxUnpackedBytes + 1), true); },
          nullptr,
          { pastTheBound.toRawUTF8() } },
    };
    // The log changes with every row, so its folder is left out of the snapshots.
    const auto logFolder = AppLog::logFile().getParentDirectory();
    // The snapshot's key for the image, relative to the home folder.
    const auto targetPath = target.getRelativePathFrom (sandbox.home.file()).toStdString();
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // Each row starts from a known image. A refused archive must leave "good image" in place.
        target.replaceWithText ("good image");
        // The row's archive, plus any links it sets up, must be made, or the comparison would test
        // nothing.
        ASSERT_TRUE (row.make());
        // Taken after the archive exists, so the only change a row may cause is the image's new
        // content, and only where `result` is set.
        auto expected = folderSnapshot (sandbox.home.file(), logFolder);
        if (row.result != nullptr)
            expected[targetPath] = row.result;

        sandbox.component->unpackFirmwareZip (fw);
        EXPECT_EQ (folderSnapshot (sandbox.home.file(), logFolder), expected);
        auto lines = appLogLines();
        // Every row logs the unpack with full paths, refused ones included.
        EXPECT_TRUE (lines.contains ("Uncompress of ZIP file [" + archive.getFullPathName() + "] to [" + dataFolderPath() + "]."));
        for (const char* expectedLine : row.logged)
        {
            bool found = false;
            // Matched by prefix, since lines such as "Uncompress of ZIP file failed [" go on with
            // a path.
            for (const auto& line : lines)
                found = found || line.startsWith (expectedLine);
            EXPECT_TRUE (found) << expectedLine;
        }
        AppLog::logFile().deleteFile();
    }
}

TEST_F (DownloadsTest, ImageCheckAtThePressRemovesAMismatch)
{
    const juce::String image ("a present image");
    const auto digest = sha256Of (image.toRawUTF8(), image.getNumBytesAsUTF8());
    // Offline: the test builds its own firmware entry and image rather than reading a catalog.
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
    start();

    const struct
    {
        const char* name;
        bool writeFile;
        bool rightDigest;
        bool kept;
    } table[] = {
        { "matching image", true, true, true },
        { "wrong digest", true, false, false },
        { "file gone, all-zero digest", false, false, false },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // The last case's row still points at its entries: both go together.
        Access::rows (*sandbox.component).clear (true);
        Access::firmware (*sandbox.component).clear (true);
        // 7.0 for the DX16e, already marked downloaded, so the row offers "Update" and a press
        // runs the image check.
        auto* fw = Access::firmware (*sandbox.component).add (new FirmwareEntry());
        fw->deviceId = 40;
        fw->fwRevHi = 7;
        fw->pcbRev = 1;
        fw->filename = "T280700A.bin";
        fw->date = "Jan 02, 2025";
        fw->downloaded = true;
        // The wrong digest is that of "x". The file-gone row sets a default digest and writes no
        // file.
        fw->expectedSha256 = row.writeFile ? (row.rightDigest ? digest : sha256Of ("x", 1)) : Sha256Digest{};
        const auto file = data().getChildFile (fw->filename);
        // Whatever an earlier row left is removed first.
        file.deleteFile();
        if (row.writeFile)
            file.replaceWithText (image);

        auto* dx = addRow (0x28a12345);
        ASSERT_EQ (dx->actionButton->getButtonText(), "Update");
        // The press computes the file's digest and compares it with the catalog's. On a mismatch
        // it removes the file and clears the flag before any update starts.
        dx->actionButton->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (fw->downloaded, row.kept);
        EXPECT_EQ (file.existsAsFile(), row.kept);
        // Computed only when a file was there. With none, the digest stays default.
        EXPECT_EQ (fw->computedSha256, row.writeFile ? digest : Sha256Digest{});
        const auto lines = appLogLines();
        EXPECT_EQ (lines.contains ("Firmware file [T280700A.bin] has an invalid SHA256 signature.  Removing file."), ! row.kept);
        // Only a passed check goes on to log the update request, which the hooks then cancel at
        // its confirmation.
        EXPECT_EQ (lines.contains ("User requested firmware update [T280700A.bin] on [1: Tyvo DX16e] SN [2810180837]."), row.kept);
        // A removed image sends the row back to "Get Firmware", with its choice enabled again.
        EXPECT_EQ (dx->actionButton->getButtonText(), row.kept ? "Update" : "Get Firmware");
        EXPECT_EQ (dx->firmwareCombo->isEnabled(), ! row.kept);
        AppLog::logFile().deleteFile();
    }
}

TEST_F (DownloadsTest, RowWhoseDownloadRunsStartsNoUpdateUntilItEnds)
{
    // 7.12 is fetched while 7.13 lies on disk and passes its check.
    const juce::String fetched ("the 7.12 image"), present ("the 7.13 image");
    // Digest of a text's UTF-8 bytes as catalog hex.
    const auto digestOf = [] (const juce::String& text) { return hex (sha256Of (text.toRawUTF8(), text.getNumBytesAsUTF8())); };
    server.folder.write ("catalog.xml",
                         catalogText (12, digestOf (fetched))
                             .replace ("</TyvoFirmware>", catalogElement (40, 7, 13, digestOf (present)) + "</TyvoFirmware>"));
    server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
    ASSERT_TRUE (zips::pythonZip (server.folder / "T280712A.zip", { { "T280712A.bin", fetched } }));
    server.serve ("T280712A.zip", server.folder / "T280712A.zip");
    start();
    // Stopping the timer keeps the 7.12 download busy until the test ticks.
    sandbox.component->stopTimer(); // the download ends when the test ticks
    // 7.13 is on disk and marked downloaded by hand, as a finished earlier download would leave
    // it.
    data().getChildFile ("T280713A.bin").replaceWithText (present);
    entry (40, 7, 13)->downloaded = true;

    auto* dx = addRow (0x28a12345);
    dx->firmwareCombo->setSelectedId (0x10000, juce::sendNotificationSync); // 7.12
    ASSERT_EQ (dx->actionButton->getButtonText(), "Get Firmware");
    dx->actionButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // 7.12 was not on disk, so the press started its download.
    ASSERT_TRUE (Access::busy (*sandbox.component));
    // While its download runs, the row's choice and button are disabled.
    EXPECT_FALSE (dx->firmwareCombo->isEnabled());
    EXPECT_FALSE (dx->actionButton->isEnabled());

    // The present image chosen meanwhile (as a matching's late notification would) and pressed.
    dx->firmwareCombo->setSelectedId (0x10001, juce::sendNotificationSync);
    ASSERT_TRUE (dx->selected->downloaded);
    EXPECT_FALSE (dx->actionButton->isEnabled());
    // Calls the handler directly, as a click that got past the disabled button would. The busy row
    // must still refuse it: no update line is logged and no confirmation box opens.
    sandbox.component->buttonClicked (dx->actionButton.get());
    const juce::String pressed ("User requested firmware update [T280713A.bin] on [1: Tyvo DX16e] SN [2810180837].");
    EXPECT_FALSE (appLogLines().contains (pressed));
    EXPECT_TRUE (updateHooks.boxes.empty());

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Ticks by hand until the download ends, at most 10 s.
    while (Access::busy (*sandbox.component) && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        Access::tick (*sandbox.component);
    }
    ASSERT_FALSE (Access::busy (*sandbox.component));
    EXPECT_TRUE (appLogLines().contains ("Download of firmware file [T280712A.bin] completed successfully."));
    EXPECT_TRUE (dx->firmwareCombo->isEnabled());
    EXPECT_TRUE (dx->actionButton->isEnabled());
    // The download ended and 7.13, still selected and on disk, offers "Update" again.
    EXPECT_EQ (dx->actionButton->getButtonText(), "Update");

    // Now the same press goes through to the update request.
    dx->actionButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (appLogLines().contains (pressed));
}

// A server that keeps sending, too slowly to finish, is cut off at the catalog's total bound (made
// short here through the settings): the download ends like a cut transfer, the last good catalog
// stays, and the window that refused to close meanwhile, saying why, closes.
TEST_F (DownloadsTest, TrickleEndsAtTheTotalBoundAndLetsTheWindowClose)
{
    // The last good catalog, 7.1, which must stay and be read.
    data().getChildFile ("TyvoFirmware.xml").replaceWithText (catalogText (1), false, false, nullptr);
    // About 6 KB at 64 bytes every 50 ms: some 5 s, far past a bound of 1 s, and never idle for the
    // 1 s idle bound.
    server.serve ("TyvoFirmware.xml", server.folder.write ("slow.xml", catalogText (2, juce::String::repeatedString ("ab", 32), 30)),
                  "trickle");
    // Only the total bound is shortened. The idle bound stays at its 1 s, and the trickle never
    // stays silent that long.
    auto settings = downloadSettings();
    settings.catalogTotalMs = 1000;
    setDownloadSettings (settings);

    // The window's close asks the main component, which quits through the recorded hooks.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    {
        TyvoFirmwareApplication app;
        // The window's component starts the download as it is made.
        const auto started = juce::Time::getMillisecondCounter();
        MainAppWindow window (appVersions::title());
        auto& mainComponent = *window.getMainComponent();
        // The download started while the window was being made.
        ASSERT_TRUE (mainComponent.hasDownloadTask());

        // The first close comes while the download runs, so it is refused and logged, and nothing
        // exits.
        window.closeButtonPressed();
        EXPECT_TRUE (appLogLines().contains ("Close refused: a download is in progress."));
        EXPECT_TRUE (updateHooks.exitCodes.empty());

        // The deadline counts from the window's creation, the same point the download started
        // from.
        const auto deadline = started + 10000;
        while (mainComponent.hasDownloadTask() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto took = juce::Time::getMillisecondCounter() - started;
        ASSERT_FALSE (mainComponent.hasDownloadTask());
        // Not before the 1 s bound, and far below the 5 s the whole body would take.
        EXPECT_GE (took, 1000u);
        EXPECT_LT (took, 3500u) << "the whole body takes 5 s";

        const auto lines = appLogLines();
        // The failure line names the total bound, here 1 s.
        EXPECT_TRUE (lines.contains ("Download of [TyvoFirmware.xml] failed (not complete within 1 s)."));
        // Read from the stored copy's 7.1. The trickled 7.2 never reaches the list.
        EXPECT_TRUE (lines.contains ("Adding [T280701A.bin]")) << "the last good catalog is read";
        EXPECT_FALSE (lines.contains ("Adding [T280702A.bin]"));
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").loadFileAsString(), catalogText (1));

        // With the download gone, the same close goes through and exits once, with code 0.
        window.closeButtonPressed();
        EXPECT_TRUE (appLogLines().contains ("Close Button Pressed"));
        EXPECT_EQ (updateHooks.exitCodes, std::vector<int>{ 0 });
    }
    // Later tests must not see this test's factory hook.
    juce::JUCEApplicationBase::createInstance = nullptr;
}

// A transfer that breaks off, a full disk and a refusing server each say what happened, for both
// kinds of archive; the application's own failure line names a status only when the server gave
// another than 200.
TEST_F (DownloadsTest, FailedArchiveDownloadsSayWhatHappened)
{
    const auto appArchive = appVersions::newerArchiveName();
    // 4 MiB of seeded random bytes, fixed from run to run, served as either archive. It is larger
    // than the 1 MiB file limit below.
    juce::MemoryBlock bytes (4 << 20);
    juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
    const auto large = server.folder / "large.zip";
    ASSERT_TRUE (large.replaceWithData (bytes.getData(), bytes.getSize()));
    server.folder.write ("catalog.xml", catalogText (12));
    server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
    (sandbox.home / "Downloads").createDirectory();

    const struct
    {
        const char* name;
        bool application;
        const char* mode;
        int status;
        bool diskFull;
        const char* reason;
        bool resultLine;
    } table[] = {
        { "application, broken off", true, "truncate", 200, false, "transfer broken off", false },
        { "application, disk full", true, "normal", 200, true, "the file could not be written", false },
        { "application, refused", true, "normal", 404, false, "status 404", true },
        { "firmware, broken off", false, "truncate", 200, false, "transfer broken off", false },
        { "firmware, disk full", false, "normal", 200, true, "the file could not be written", false },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const auto name = row.application ? appArchive : juce::String ("T280712A.zip");
        // The same bytes serve as either archive, in the row's mode and with its status.
        server.serve (name, large, row.mode, row.status);
        start();
        // The log is deleted after start, so only the archive download's lines remain.
        AppLog::logFile().deleteFile();
        {
            // The file size limit lasts only for this block, so the log and later checks can write
            // again.
            std::optional<ScopedFileSizeLimit> diskFull;
            if (row.diskFull)
                diskFull.emplace (1 << 20);
            if (row.application)
            {
                sandbox.component->requestApplicationDownload (appArchive);
            }
            else
            {
                addRow (0x28a12345)->actionButton->triggerClick();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
            // The block ends only after the download is consumed, so the limit covered all of it.
            ASSERT_TRUE (waitUntilIdle());
        }

        const auto lines = appLogLines();
        EXPECT_TRUE (lines.contains ("Download of [" + name + "] failed (" + row.reason + ").")) << lines.joinIntoString ("\n");
        // The application's own failure line appears only when the server answered with a status
        // other than 200, here the 404 row.
        EXPECT_EQ (lines.contains ("App download failed [" + appArchive + "] result [" + juce::String (row.status) + "]!"), row.resultLine);
        // The partial archive is removed from wherever that kind is saved.
        EXPECT_FALSE ((row.application ? (sandbox.home / "Downloads") : data()).getChildFile (name).exists());
        sandbox.component.reset();
    }
}

namespace
{
// The three kinds of download the component makes, each with its own byte bound in the settings.
enum class Kind
{
    catalog,
    firmware,
    application
};

// The application archive name the refused-download tests request and serve.
const juce::String kAppArchive = appVersions::newerArchiveName();

// The settings' byte bound for the kind, read at each call, so a changed setting is seen.
juce::int64 maxBytes (Kind kind)
{
    const auto& settings = downloadSettings();
    return kind == Kind::catalog ? settings.catalogMaxBytes
                                 : (kind == Kind::firmware ? settings.firmwareMaxBytes : settings.applicationMaxBytes);
}

// A download that failed or fetched nothing usable, one of each kind in a component, through the
// requests the program makes, and what it must leave behind.
class RefusedDownloadsTest : public DownloadsTest
{
protected:
    static juce::String fileName (Kind kind)
    {
        // The name the server serves and the log shows for the kind.
        return kind == Kind::catalog ? juce::String (kCatalogFileName) : (kind == Kind::firmware ? "T280712A.zip" : kAppArchive);
    }

    // The plain server offers a catalog of 7.12 to the components that download an archive.
    void SetUp() override
    {
        DownloadsTest::SetUp();
        // Archive kinds need the 7.12 catalog from the plain server first, so their row offers
        // "Get Firmware".
        server.serve ("TyvoFirmware.xml", server.folder.write ("catalog.xml", catalogText (12)));
        (sandbox.home / "Downloads").createDirectory();
    }

    // Runs one download of the kind from `baseUrl` (the catalog at start, the firmware archive from
    // a row's button, the application archive as the offer's consent asks for it) until the timer
    // has consumed it, under `during` from the request on. Returns the milliseconds it took. The
    // data folder holds the last good catalog (7.1) and the one before it (7.0) at the start.
    juce::uint32 download (Kind kind, const juce::String& baseUrl, const std::function<void()>& during = {})
    {
        // Both copies are rewritten before every download, so each row starts from 7.1 and 7.0.
        data().getChildFile ("TyvoFirmware.xml").replaceWithText (catalogText (1), false, false, nullptr);
        data().getChildFile ("TyvoFirmware.xml.old").replaceWithText (catalogText (0), false, false, nullptr);
        auto settings = downloadSettings();
        // The start reads the catalog from the plain server unless the download under test is the
        // catalog itself.
        settings.baseUrl = server.baseUrl();
        setDownloadSettings (settings);
        juce::uint32 started = 0;
        // Points the settings at the address under test, clears the log, starts the clock and sets
        // up `during`. The measured time and any limits then cover only the download under test.
        const auto request = [&]
        {
            settings.baseUrl = baseUrl;
            setDownloadSettings (settings);
            AppLog::logFile().deleteFile();
            started = juce::Time::getMillisecondCounter();
            if (during)
                during();
        };
        if (kind == Kind::catalog)
        {
            // For the catalog kind the switch comes before start(), since the start itself makes
            // the download.
            request();
            start();
        }
        else
        {
            server.serve ("TyvoFirmware.xml", server.folder / "catalog.xml");
            start();
            auto* row = addRow (0x28a12345);
            EXPECT_EQ (row->actionButton->getButtonText(), "Get Firmware");
            // For archive kinds the switch comes after the catalog from the plain server was
            // consumed, so only the archive request goes to `baseUrl`.
            request();
            if (kind == Kind::firmware)
            {
                row->actionButton->triggerClick();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
            else
                sandbox.component->requestApplicationDownload (kAppArchive);
            // A bound of 60 s, far above what a bounded download at loopback speed should need.
            EXPECT_TRUE (waitUntilIdle (60000));
        }
        return juce::Time::getMillisecondCounter() - started;
    }

    // Nothing of a refused file stays or takes effect: the last good catalog is still the one read
    // and kept, no image is marked, and nothing is unpacked or started.
    void expectNothingTaken (Kind kind)
    {
        // For archive kinds the start accepted 7.12, so the current copy holds 7.12 and .old the
        // 7.1 it replaced. For the catalog kind nothing rotated.
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").loadFileAsString(), kind == Kind::catalog ? catalogText (1) : catalogText (12));
        EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml.old").loadFileAsString(),
                   kind == Kind::catalog ? catalogText (0) : catalogText (1));
        EXPECT_FALSE (data().getChildFile ("TyvoFirmware.xml.download").exists());
        if (kind == Kind::catalog)
        {
            EXPECT_NE (entry (40, 7, 1), nullptr) << "the last good catalog is read";
            EXPECT_EQ (entry (40, 7, 12), nullptr);
        }
        else
        {
            ASSERT_NE (entry (40, 7, 12), nullptr);
            // The archive kinds' 7.12 is listed but never marked.
            EXPECT_FALSE (entry (40, 7, 12)->downloaded);
        }
        EXPECT_FALSE (data().getChildFile ("T280712A.zip").exists());
        EXPECT_FALSE (data().getChildFile ("T280712A.bin").exists());
        // No application archive, partial or whole, stays in Downloads.
        EXPECT_EQ ((sandbox.home / "Downloads").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // No exit was asked for through the hooks, and the application never announced closing for
        // an update.
        EXPECT_TRUE (updateHooks.exitCodes.empty());
        EXPECT_FALSE (appLogLines().contains ("Version updated.  Closing application."));
    }
};
} // namespace

// Each kind takes a body up to its bound and not a byte more: one announced past it is refused
// before its first byte (the server trickles it, so that taking it would last for minutes), and
// one sent without a length is stopped where it passes the bound. Neither costs memory for its
// size. A full disk fails every kind, wherever the file is cut: inside the last write of a small
// file, or by its last byte.
TEST_F (RefusedDownloadsTest, EachKindIsBoundedInSizeAndWrittenWhole)
{
    // Marks a body whose size is twice the row's file size limit.
    constexpr juce::int64 midway = -1; // a body twice the file size limit
    enum Outcome
    {
        complete,
        tooLarge,
        notWritten
    };
    const struct
    {
        const char* name;
        Kind kind;
        juce::int64 length; // the body's bytes past the kind's bound, or with a disk limit or a failing close its size
        const char* mode;
        rlim_t diskBytes; // the most a file may hold, 0 for a disk with room
        Outcome outcome;
        bool closeFails = false; // the file's close fails, as a full network share's may
    } table[] = {
        { "catalog at its bound", Kind::catalog, 0, "normal", 0, complete },
        { "catalog announced past its bound", Kind::catalog, 1, "trickle", 0, tooLarge },
        { "catalog past its bound, no length", Kind::catalog, 1, "nolength", 0, tooLarge },
        { "catalog, disk full inside the last write", Kind::catalog, 10000, "normal", 5000, notWritten },
        { "catalog, disk full by its last byte", Kind::catalog, 300001, "normal", 300000, notWritten },
        { "firmware at its bound", Kind::firmware, 0, "normal", 0, complete },
        { "firmware announced past its bound", Kind::firmware, 1, "trickle", 0, tooLarge },
        { "firmware past its bound, no length", Kind::firmware, 1, "nolength", 0, tooLarge },
        { "firmware, disk full inside the last write", Kind::firmware, 10000, "normal", 5000, notWritten },
        { "firmware, disk full midway, no length", Kind::firmware, midway, "nolength", 1 << 20, notWritten },
        { "application at its bound", Kind::application, 0, "normal", 0, complete },
        { "application announced past its bound", Kind::application, 1, "trickle", 0, tooLarge },
        { "application past its bound, no length", Kind::application, 1, "nolength", 0, tooLarge },
        { "application, disk full inside the last write", Kind::application, 10000, "normal", 5000, notWritten },
        { "application, disk full by its last byte", Kind::application, 300001, "normal", 300000, notWritten },
        { "catalog, its close failing", Kind::catalog, 10000, "normal", 0, notWritten, true },
        { "firmware, its close failing", Kind::firmware, 10000, "normal", 0, notWritten, true },
        { "application, its close failing", Kind::application, 10000, "normal", 0, notWritten, true },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const auto name = fileName (row.kind);
        // Bodies under a disk limit or a failing close use `length` as their size; others are the
        // bound plus `length`. Example: "catalog, disk full by its last byte" serves 300001 bytes
        // into a 300000-byte limit; "firmware, disk full midway" serves 2 × 1 MiB.
        const auto bytes = row.closeFails || row.diskBytes != 0 ? (row.length == midway ? 2 * (juce::int64) row.diskBytes : row.length)
                                                                : maxBytes (row.kind) + row.length;
        // A generated body of that many bytes, sent in the row's mode.
        server.serveBytes (name, bytes, row.mode);

        std::optional<PeakMemory> memory;
        std::optional<ScopedFileSizeLimit> diskFull;
        std::optional<ScopedFailingCall> closeFails;
        const auto took = download (row.kind, server.baseUrl(),
                                    [&]
                                    {
                                        // Memory is measured from the request on, so the catalog
                                        // read at start does not count.
                                        memory.emplace();
                                        if (row.diskBytes != 0)
                                            diskFull.emplace (row.diskBytes);
                                        if (row.closeFails)
                                            closeFails.emplace (ScopedFailingCall::Call::close, "*/" + name.toStdString() + "*");
                                    });
        // The disk limit is lifted before the checks, which read files and the log.
        diskFull.reset();
        if (closeFails)
        {
            // The row is void unless the failing close was actually reached.
            EXPECT_GT (closeFails->failures(), 0);
        }
        closeFails.reset();
        const auto grew = memory->growth();

        const auto shown = row.kind == Kind::catalog ? juce::String (kCatalogFileName) : name;
        // Refused sizes name the kind's bound. Every disk or close failure reads "the file could
        // not be written".
        const auto reason = row.outcome == tooLarge ? "more than " + juce::String (maxBytes (row.kind)) + " bytes"
                                                    : juce::String ("the file could not be written");
        const auto expected = row.outcome == complete ? "Download of [" + shown + "] completed successfully."
                                                      : "Download of [" + shown + "] failed (" + reason + ").";
        EXPECT_TRUE (appLogLines().contains (expected)) << expected << "\n" << appLogLines().joinIntoString ("\n");
        expectNothingTaken (row.kind);

        // A refusal of an announced length takes no byte; the others take at most the bound, at
        // loopback speed.
        EXPECT_LT (took, juce::String (row.mode) == "trickle" ? 5000u : 30000u);
        // A body taken whole goes on to be unpacked, which is not the download's to bound.
        if (row.outcome != complete)
        {
            // The bound is 48 MiB. A failed body of any size must stay well below it, so it is
            // written out, not gathered in memory.
            EXPECT_LT (grew, (juce::int64) 48 << 20) << "the body is not held in memory";
        }
        // Time and memory per row go into the test report.
        RecordProperty (row.name, (juce::String (took) + " ms, " + juce::String (grew >> 20) + " MiB").toStdString());
        sandbox.component.reset();
    }
}

// From an HTTPS address a download goes to HTTPS only, to a server whose certificate a trusted
// authority issued for its name, and through as many redirects as a browser would follow.
TEST_F (RefusedDownloadsTest, HttpsGoesOnlyWhereItIsTrusted)
{
    TestAuthority authority;
    ASSERT_TRUE (authority.ready());
    const auto trustedIdentity = authority.issue ("trusted", "IP:127.0.0.1");
    const auto otherNameIdentity = authority.issue ("other-name", "DNS:elsewhere.invalid");
    const auto untrustedIdentity = authority.issue ("untrusted", "IP:127.0.0.1", false);
    for (const auto* identity : { &trustedIdentity, &otherNameIdentity, &untrustedIdentity })
        ASSERT_TRUE (identity->certificate.existsAsFile() && identity->key.existsAsFile());
    DownloadServer trusted (trustedIdentity), otherName (otherNameIdentity), untrusted (untrustedIdentity);
    ASSERT_TRUE (trusted.running() && otherName.running() && untrusted.running());
    ASSERT_TRUE (trusted.baseUrl().startsWith ("https:"));

    // Both the plain server and a local file offer what would be accepted if reached.
    const auto good = catalogText (2);
    // The plain server offers the moved catalog and the application archive. A redirect to HTTP
    // would succeed if it were followed, and the checks after each row show no request reached
    // them.
    const auto localCatalog = server.folder.write ("local.xml", good);
    server.serve ("moved.xml", localCatalog);
    server.serve (kAppArchive, server.folder / "local.xml");
    for (auto* each : { &trusted, &otherName, &untrusted })
    {
        // Each HTTPS server offers the good catalog under both names.
        each->serve ("TyvoFirmware.xml", each->folder.write ("catalog.xml", good));
        each->serve ("moved.xml", each->folder / "catalog.xml");
    }
    // hop2 .. hop6 lead one to the next, the last to the catalog. The limit of five redirects is
    // written out here rather than read from the task, so that a raised limit fails.
    for (int hop = 2; hop <= 6; ++hop)
        trusted.serve ("hop" + juce::String (hop),
                       trusted.folder.write ("hop" + juce::String (hop) + ".txt",
                                             hop == 6 ? juce::String ("/firmware/moved.xml") : "/firmware/hop" + juce::String (hop + 1)),
                       "redirect", 302);

    const struct
    {
        const char* name;
        Kind kind;
        DownloadServer* server;
        juce::String location; // the first answer redirects here with 302; empty: the file itself
        const char* reason;    // nullptr: accepted
    } table[] = {
        { "a trusted certificate", Kind::catalog, &trusted, {}, nullptr },
        { "five redirects", Kind::catalog, &trusted, "/firmware/hop3", nullptr },
        { "six redirects, one past the limit", Kind::catalog, &trusted, "/firmware/hop2", "more than 5 redirects" },
        { "a redirect to HTTP", Kind::catalog, &trusted, server.baseUrl() + "moved.xml", "a redirect to another scheme refused" },
        { "a redirect to a local file", Kind::catalog, &trusted, "file://" + localCatalog.getFullPathName(),
          "a redirect to another scheme refused" },
        { "the application archive redirected to HTTP", Kind::application, &trusted, server.baseUrl() + kAppArchive,
          "a redirect to another scheme refused" },
        { "a redirect to a certificate of an authority nobody trusts", Kind::catalog, &trusted, untrusted.baseUrl() + "TyvoFirmware.xml",
          "the connection after the redirect failed" },
        { "a certificate of an authority nobody trusts", Kind::catalog, &untrusted, {}, "no connection" },
        { "a certificate for another name", Kind::catalog, &otherName, {}, "no connection" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        const auto name = fileName (row.kind);
        // An empty location serves the file itself. Otherwise the first answer is a 302 to the
        // row's location.
        if (row.location.isEmpty())
            row.server->serve (name, row.server->folder / "catalog.xml");
        else
            row.server->serve (name, row.server->folder.write ("location.txt", row.location), "redirect", 302);
        auto settings = downloadSettings();
        // The test authority is the only one trusted, so the server's certificate decides each
        // row.
        settings.certificateAuthorities = authority.certificate();
        setDownloadSettings (settings);

        // Every row starts from the server under test, over HTTPS.
        const auto took = download (row.kind, row.server->baseUrl());

        const auto shown = row.kind == Kind::catalog ? juce::String (kCatalogFileName) : name;
        const auto lines = appLogLines();
        if (row.reason == nullptr)
        {
            EXPECT_TRUE (lines.contains ("Download of [" + shown + "] completed successfully.")) << lines.joinIntoString ("\n");
            // An accepted catalog is read and stored.
            EXPECT_NE (entry (40, 7, 2), nullptr);
            EXPECT_EQ (data().getChildFile ("TyvoFirmware.xml").loadFileAsString(), good);
        }
        else
        {
            EXPECT_TRUE (lines.contains ("Download of [" + shown + "] failed (" + juce::String (row.reason) + ")."))
                << lines.joinIntoString ("\n");
            expectNothingTaken (row.kind);
        }
        // Whatever the row, no request reached the plain server for the moved catalog or the
        // application archive.
        for (const auto& request : server.requests())
            EXPECT_NE (request.path, "/firmware/moved.xml") << "nothing goes out in the clear";
        for (const auto& request : server.requests())
            EXPECT_NE (request.path, "/firmware/" + kAppArchive) << "nothing goes out in the clear";
        // Refused connections and redirects end well within 10 s.
        EXPECT_LT (took, 10000u);
        RecordProperty (row.name, (juce::String (took) + " ms").toStdString());
        sandbox.component.reset();
    }
}
