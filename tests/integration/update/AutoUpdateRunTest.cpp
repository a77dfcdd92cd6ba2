// Unattended "AUTOUPDATE" runs through the real main component: a card scan on the simulated
// driver, images on disk, the start-up catalog from the loopback server, consumed before or after
// the first scan (with the combo boxes' notifications delivered in between), and the update hooks.
// Each run's log, whether anything was programmed and its exit code; a start by hand's box, a combo
// box's menu or the DNS-SD box open when the automatic start could begin; then quits asked for
// while an update programs.

#include "integration/update/UpdateFixture.h"

#include <utility>

#include "app/DnsSdSystemBox.h"
#include "app/download/CatalogFiles.h"
#include "app/download/DownloadSettings.h"
#include "device/ProcessGlobals.h"
#include "support/AppVersions.h"
#include "support/CatalogText.h"
#include "support/DownloadServer.h"
#include "support/ForgivingXErrors.h"
#include "support/TempFolder.h"

namespace
{
// The DX16e image the runs offer (DeviceID 40, firmware 6.6, PCB revision 1) and a unit image.
const juce::String kCardImage = "X16E0606A.bin";
const juce::String kUnitImage = "VANT0600D.bin";
const juce::String kCatalogDate = "Jan 02, 2025";

const juce::String kStarting = "AUTOUPDATE starting download";
const juce::String kCardRequested = "User requested firmware update [" + kCardImage + "] on [1: Tyvo DX16e] SN [2810180837].";
const juce::String kCompleted = "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application.";
const juce::String kFailed = "AUTOUPDATE: Firmware update failed, closing application.";
const juce::String kNothing = "AUTOUPDATE: nothing to update, closing application.";
const juce::String kQuitFirst = "AUTOUPDATE: quit before any update, closing application.";
const juce::String kCancelled = "AUTOUPDATE: Firmware update cancelled, closing application.";
const juce::String kUnitRequested = "User requested firmware update [" + kUnitImage + "] on [row 2] SN [-].";

juce::MemoryBlock bytesOf (int seed, size_t size = 4000)
{
    juce::MemoryBlock bytes (size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7 + (size_t) seed);
    return bytes;
}

juce::String hexDigest (const juce::MemoryBlock& bytes)
{
    const auto digest = sha256Of (bytes.getData(), bytes.getSize());
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

juce::String cardElement (const juce::String& sha256)
{
    return "  <Firmware SHA256=\"" + sha256 + "\" URL=\"X16E0606A.zip\" Date=\"" + kCatalogDate + "\" Filename=\"" + kCardImage +
           "\" PCBRev=\"1\" FWRevLO=\"6\" FWRevHI=\"6\" DeviceID=\"40\"/>\r\n";
}

// How a run differs from the usual one: a DX16e on firmware 6.5 behind driver 2.0.24b, its 6.6
// image on disk, and a catalog of the running version that lists the image with the digest of the bytes
// on disk, consumed after the first scan.
enum Differs : unsigned
{
    usual = 0,
    catalogFirst = 1u << 0,    // the catalog is consumed before the first scan
    otherDigest = 1u << 1,     // the catalog lists the image with the digest of other bytes
    noCatalog = 1u << 2,       // the server answers 404 and there is no last good copy
    newerVersion = 1u << 3,    // the catalog announces a newer application version
    oldDriver = 1u << 4,       // driver 1.9.99, which the application refuses
    cardCurrent = 1u << 5,     // the card runs 6.6 already
    noCardImage = 1u << 6,     // no card image on disk
    unitImage = 1u << 7,       // a unit image on disk
    quitFirst = 1u << 8,       // a quit signal before anything else
    unitCancelled = 1u << 9,   // a unit row, added after the scan, whose confirmation is cancelled
    unitOnProm1 = 1u << 10,    // that unit's switches select PROM1: it warns before it asks
    closeInCatalog = 1u << 11, // the window's close, refused while the start-up catalog downloads
    catalogBlocked = 1u << 12, // a folder stands where the catalog is downloaded to: no download starts
    twoCards = 1u << 13,       // a second DX16e on firmware 6.5
};

struct RunCase
{
    const char* name;
    unsigned differs;
    std::vector<juce::String> lines; // in this order in the log
    std::vector<juce::String> boxes;
    bool programmed;
    int exitCode;                    // once the run has ended (after its update, when it programmed)
    const char* quitAtBox = nullptr; // a quit signal while the box of this title is open

    bool has (Differs d) const
    {
        return (differs & d) != 0;
    }
};
} // namespace

class AutoUpdateRunTest : public UpdateTest
{
protected:
    // The menu and the box that the cases open are windows of their own.
    static void SetUpTestSuite()
    {
        UpdateTest::SetUpTestSuite();
        installForgivingXErrorHandler();
    }

    void SetUp() override
    {
        UpdateTest::SetUp();
        ASSERT_TRUE (server.running());
        setDownloadSettings ({ server.baseUrl(), 2000 });
    }

    void TearDown() override
    {
        g_bAutoUpdate = false;
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
        UpdateTest::TearDown();
    }

    // The run's driver and card, then a new "AUTOUPDATE" component that sees them, its catalog
    // request under way.
    void startRun (const RunCase& run)
    {
        const char* current = "adapter 0 id=0x0028 serial=0x28a12345 firmware=6.6 date=2025-01-02 pcb=1 prom=2\n";
        const char* older = "adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=1 prom=2\n";
        const char* second = "adapter 1 id=0x0028 serial=0x28a12346 firmware=6.5 date=2024-03-05 pcb=1 prom=2\n";
        ASSERT_TRUE (sandbox.load (std::string ("driver version=") + (run.has (oldDriver) ? "1.9.99" : "2.0.24b") + "\n" +
                                   (run.has (cardCurrent) ? current : older) + (run.has (twoCards) ? second : "")));
        freshComponent();
        sandbox.component.reset();
        dataFolder().deleteRecursively();
        dataFolder().createDirectory();
        const auto onDisk = bytesOf (1);
        if (! run.has (noCardImage))
            dataFolder().getChildFile (kCardImage).replaceWithData (onDisk.getData(), onDisk.getSize());
        if (run.has (unitImage))
            dataFolder().getChildFile (kUnitImage).replaceWithData (onDisk.getData(), onDisk.getSize());
        if (run.has (catalogBlocked))
            catalogFiles (dataFolder()).incoming.getChildFile ("in the way").create();

        const auto catalogFile = served / "TyvoFirmware.xml";
        if (run.has (noCatalog))
        {
            server.remove ("TyvoFirmware.xml");
        }
        else
        {
            const auto sha = hexDigest (run.has (otherDigest) ? bytesOf (2) : onDisk);
            catalogFile.replaceWithText (
                catalogDocument (run.has (newerVersion) ? appVersions::newer() : appVersions::running(), cardElement (sha)));
            server.serve ("TyvoFirmware.xml", catalogFile);
        }

        g_bAutoUpdate = true;
        const auto see = sandbox.seeDriver();
        sandbox.buildComponent().stopTimer();
        hooks.answerOk = ! run.has (unitCancelled);
        // A quit makes the open box return as cancelled.
        hooks.onBox = [this, at = run.quitAtBox] (const juce::String& title, const juce::String&)
        {
            if (at != nullptr && title == at)
            {
                hooks.answerOk = false;
                sandbox.component->requestQuit (true);
            }
        };
    }

    void firstScan()
    {
        const auto see = sandbox.seeDriver();
        // A tick under a box would otherwise scan again and free the rows.
        Access::firstScan (*sandbox.component);
        deliverNotifications();
    }

    // The combo boxes tell of a matching's selection asynchronously, through the message loop.
    static void deliverNotifications()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    TempFolder served;
    DownloadServer server;
};

TEST_F (AutoUpdateRunTest, EachRunEndsWithItsLogLinesAndExitCode)
{
    const std::vector<juce::String> updated{ "Updating [" + kCardImage + "]", kStarting, kCardRequested, "Complete", kCompleted };
    const RunCase runs[] = {
        { "catalog before the scan, disk image equal", catalogFirst, updated, {}, true, 0 },
        { "catalog after the scan, disk image equal", usual, updated, {}, true, 0 },
        { "catalog after the scan, disk image different",
          otherDigest,
          { "Updating [" + kCardImage + "]", kStarting,
            "Firmware file [" + kCardImage + "] has an invalid SHA256 signature.  Removing file.", kFailed },
          {},
          false,
          1 },
        { "no catalog: the disk image with its own digest",
          noCatalog,
          { "Found [" + kCardImage + "]", kStarting, kCardRequested, kCompleted },
          {},
          true,
          0 },
        { "a newer version is announced: no offer to wait at",
          catalogFirst | newerVersion,
          { "AUTOUPDATE: application version [" + appVersions::newer() + "] is not offered in an unattended run.", kStarting,
            kCardRequested, kCompleted },
          {},
          true,
          0 },
        { "driver refused",
          catalogFirst | oldDriver,
          { "This application requires a newer version of the Tyvo driver.", kFailed },
          {},
          false,
          1 },
        { "a unit's confirmation cancelled",
          noCardImage | unitImage | unitCancelled,
          { kStarting, "User requested firmware update [" + kUnitImage + "] on [row 2] SN [-].",
            "AUTOUPDATE: Firmware update cancelled, closing application." },
          { "Firmware Update Confirmation" },
          false,
          1 },
        { "nothing to update: the card is current", cardCurrent, { "Updating [" + kCardImage + "]", kNothing }, {}, false, 2 },
        { "nothing to update: no image", catalogFirst | noCardImage, { "Adding [" + kCardImage + "]", kNothing }, {}, false, 2 },
        { "a quit signal before the start", catalogFirst | quitFirst, { kQuitFirst }, {}, false, 1 },
        { "a close refused during the start-up catalog is carried out when it has ended",
          closeInCatalog,
          { "The close will be carried out once the download has ended.", "Download of [TyvoFirmware.xml] completed successfully.",
            kQuitFirst },
          {},
          false,
          1 },
        { "a quit signal at the unit's confirmation",
          noCardImage | unitImage | unitCancelled,
          { kStarting, kUnitRequested, kQuitFirst },
          { "Firmware Update Confirmation" },
          false,
          1,
          "Firmware Update Confirmation" },
        { "a quit signal at the unit's PROM warning: nothing more is asked",
          noCardImage | unitImage | unitCancelled | unitOnProm1,
          { kStarting, kUnitRequested, kQuitFirst },
          { "PROM Select Warning" },
          false,
          1,
          "PROM Select Warning" },
        { "the catalog's download cannot start: the disk image with its own digest",
          catalogBlocked,
          { "Found [" + kCardImage + "]", "Download of [TyvoFirmware.xml] could not start.", kStarting, kCardRequested, kCompleted },
          {},
          true,
          0 },
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        ASSERT_NO_FATAL_FAILURE (startRun (run));
        auto& component = *sandbox.component;

        if (run.has (quitFirst))
            component.requestQuit (true);
        if (run.has (closeInCatalog))
            component.closeRefusedForDownload();
        if (run.has (catalogFirst) || run.has (catalogBlocked))
        {
            if (! run.has (catalogBlocked))
                Access::consumeStartupDownload (component);
            EXPECT_TRUE (hooks.threadsFor.empty()) << "started before the devices were listed";
            firstScan();
        }
        else
        {
            firstScan();
            if (run.has (unitCancelled))
            {
                auto* unitEntry = Access::firmware (component)[0];
                ASSERT_EQ (unitEntry->filename, kUnitImage);
                unitRow (ROW_USB_MIDI_UNIT, 49, 0x31, 0, 4, unitEntry)->promSelect = run.has (unitOnProm1) ? 0 : 1;
                deliverNotifications();
            }
            EXPECT_TRUE (hooks.threadsFor.empty()) << "started before the catalog's outcome was known";
            EXPECT_TRUE (hooks.exitCodes.empty());
            Access::consumeStartupDownload (component);
        }
        deliverNotifications();

        EXPECT_EQ (! hooks.threadsFor.empty(), run.programmed);
        if (hooks.lastThread != nullptr)
        {
            EXPECT_TRUE (hooks.exitCodes.empty()) << "ended while programming";
            hooks.lastThread->m_nStatus = PROGRAMSTATUS_COMPLETE;
            tick();
        }
        const std::vector<int> ended{ run.exitCode };
        EXPECT_EQ (hooks.exitCodes, ended);
        EXPECT_EQ (hooks.boxes, run.boxes);
        EXPECT_TRUE (inOrder (newLog(), run.lines));
        EXPECT_EQ (newLog().contains (kCancelled), run.has (unitCancelled) && run.quitAtBox == nullptr);
        // Whatever comes after the end, a quit signal before the process exits included, starts
        // nothing and ends nothing again.
        component.refreshUpdateButtons();
        component.requestQuit (true);
        tick();
        deliverNotifications();
        EXPECT_EQ (hooks.exitCodes, ended);
        EXPECT_LE (hooks.threadsFor.size(), 1u);
        hooks.lastThread = nullptr;
    }
}

// When the catalog's outcome is matched and the timer ticks, a box or menu is open: the box of a
// start by hand of the second card, a combo box's menu, or the DNS-SD box (the timer runs under
// each). Nothing starts under it; a start by hand confirmed is the run's update, otherwise the
// automatic start follows once the box or menu has closed. Either way the run ends with its code.
TEST_F (AutoUpdateRunTest, NoAutomaticStartWhileABoxOrMenuIsOpen)
{
    enum class Open
    {
        startByHand,
        comboMenu,
        dnsSdBox
    };
    const struct
    {
        const char* name;
        Open open;
        bool confirmed; // the start by hand
    } cases[] = {
        { "a start by hand, confirmed", Open::startByHand, true },
        { "a start by hand, cancelled", Open::startByHand, false },
        { "the first row's firmware menu", Open::comboMenu, false },
        { "the DNS-SD box", Open::dnsSdBox, false },
    };
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (startRun ({ "two cards", twoCards, {}, {}, false, 0 }));
        auto& component = *sandbox.component;
        firstScan();
        ASSERT_EQ (rows().size(), 2);
        auto* first = rows()[0];
        auto* second = rows()[1];
        ASSERT_TRUE (second->actionButton->isEnabled());

        int matchedWhileOpen = 0;
        const auto matchCatalog = [&]
        {
            ++matchedWhileOpen;
            Access::consumeStartupDownload (component);
            tick();
            deliverNotifications();
            EXPECT_TRUE (hooks.threadsFor.empty()) << "started under it";
        };
        switch (c.open)
        {
            case Open::startByHand:
                hooks.answerOk = c.confirmed;
                hooks.onBox = [&] (const juce::String&, const juce::String&) { matchCatalog(); };
                click (second);
                hooks.onBox = nullptr;
                break;
            case Open::comboMenu:
                first->firmwareCombo->showPopup();
                ASSERT_EQ (modal.getNumModalComponents(), 1) << "the menu did not open";
                matchCatalog();
                first->firmwareCombo->hidePopup();
                break;
            case Open::dnsSdBox:
                // Runs in the box's own loop; then closes it as its button would.
                juce::MessageManager::callAsync (
                    [&]
                    {
                        EXPECT_EQ (modal.getNumModalComponents(), 1) << "the box is not open";
                        matchCatalog();
                        modal.cancelAllModalComponents();
                    });
                showDnsSdSystemBox ("DNSServiceResolve", "GetProcAddress failed");
                break;
        }
        ASSERT_EQ (matchedWhileOpen, 1);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
        EXPECT_EQ (hooks.boxes,
                   c.open == Open::startByHand ? std::vector<juce::String>{ "Firmware Update Confirmation" } : std::vector<juce::String>{});

        tick();
        auto* started = c.confirmed ? second : first;
        ASSERT_EQ (hooks.threadsFor, std::vector<DeviceRow*>{ started });
        EXPECT_TRUE (started->autoUpdate);
        EXPECT_TRUE (hooks.exitCodes.empty()) << "ended while programming";
        hooks.lastThread->m_nStatus = PROGRAMSTATUS_COMPLETE;
        tick();
        tick();
        EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 });
        EXPECT_EQ (hooks.threadsFor.size(), 1u) << "a second update after the run's";
        const auto log = newLog();
        EXPECT_EQ (log.contains ("AUTOUPDATE: the update started by hand is the run's update."), c.confirmed);
        EXPECT_TRUE (inOrder (log, { "Download of [TyvoFirmware.xml] completed successfully.", kCompleted }));
        hooks.lastThread = nullptr;
    }
}

// A quit asked for while an update programs is refused with one box at a time; a quit signal so
// refused ends the program once the update has ended. An automatic run shows no box and ends
// with its own code.
TEST_F (AutoUpdateRunTest, QuitSignalsDuringAnUpdateAreCarriedOutOnceItHasEnded)
{
    const struct
    {
        const char* name;
        bool automatic;
        bool fromSignal;
        int32_t end;
        size_t boxes; // of three requests, the second made while the first one's box is open
        std::vector<int> exitCodes;
    } cases[] = {
        { "signals", false, true, PROGRAMSTATUS_COMPLETE, 2, { 0 } },
        { "close button: refused, not kept", false, false, PROGRAMSTATUS_COMPLETE, 2, {} },
        { "signals in an automatic run that fails", true, true, PROGRAMSTATUS_ERROR_FAILURE, 0, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshComponent();
        auto* row = cardRow (2, image (0x28, 2));
        row->autoUpdate = c.automatic;
        Access::begin (*sandbox.component, row);
        auto& thread = *Access::thread (*sandbox.component);
        thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;

        // A second request while the box is open, and a third after it closed.
        hooks.onBox = [&, asked = false] (const juce::String&, const juce::String&) mutable
        {
            if (! std::exchange (asked, true))
                sandbox.component->requestQuit (c.fromSignal);
        };
        sandbox.component->requestQuit (c.fromSignal);
        hooks.onBox = nullptr;
        sandbox.component->requestQuit (c.fromSignal);
        tick();
        EXPECT_TRUE (hooks.exitCodes.empty()) << "quit while programming";

        thread.m_nStatus = c.end;
        tick();
        tick();
        EXPECT_EQ (hooks.boxes, std::vector<juce::String> (c.boxes, "Firmware Update In Progress"));
        EXPECT_EQ (hooks.exitCodes, c.exitCodes);
        const auto log = newLog();
        EXPECT_EQ (log.contains ("Quit request carried out: the firmware update has ended."), ! c.automatic && c.fromSignal);
        EXPECT_TRUE (inOrder (log, { "Close refused: a firmware update is in progress." }));
        EXPECT_EQ (log.contains ("The quit request will be carried out once the firmware update has ended."), c.fromSignal);
    }
}
