#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "app/MainAppWindow.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"
#include "app/TyvoFirmwareApplication.h"
#include "device/ProcessGlobals.h"
#include "device/programming/ProgrammingThread.h"
#include "device/unit/CMidiDevice.h"
#include "integration/app_frame/SyntheticKeys.h"
#include "lookandfeel/SharedFonts.h"
#include "support/AppLogLines.h"
#include "support/AppSandbox.h"
#include "support/AppVersions.h"
#include "support/ForgivingXErrors.h"
#include "support/MainComponentTestAccess.h"


struct TyvoFirmwareApplicationTestAccess
{
    static MainAppWindow* window (TyvoFirmwareApplication& app)
    {
        return app.mainWindow.get();
    }
};

namespace
{
// Serves one endless download: the headers at once, then a few bytes every few milliseconds, so the
// download thread keeps calling back until its task is deleted.
class TricklingServer
{
public:
    TricklingServer()
    {
        // The download hangs up in the middle of the stream; the framework's socket write would
        // then end the test program with SIGPIPE.
        std::signal (SIGPIPE, SIG_IGN);
        listener.createListener (0, "127.0.0.1");
        worker = std::thread ([this] { serve(); });
    }

    ~TricklingServer()
    {
        stop = true;
        listener.close();
        worker.join();
    }

    juce::URL url() const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/fw.zip");
    }

private:
    void serve()
    {
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            return;

        char request[4096];
        client->read (request, sizeof (request), false);
        const juce::String headers ("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n");
        client->write (headers.toRawUTF8(), (int) headers.getNumBytesAsUTF8());

        const char chunk[4096] = {};
        while (! stop && client->write (chunk, sizeof (chunk)) == (int) sizeof (chunk))
            juce::Thread::sleep (2);
    }

    juce::StreamingSocket listener;
    std::thread worker;
    std::atomic<bool> stop{ false };
};

// A unit takes a while to go: it resets its update register and closes its connection.
struct SlowToCloseUnit : CMidiDevice
{
    ~SlowToCloseUnit() override
    {
        juce::Thread::sleep (150);
    }
};

class MainWindowTest : public ForgivingWindowSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xvfb->running());
    }

    MainComponent& component()
    {
        return *window->getMainComponent();
    }

    static void runMessageLoop (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // The catalog request at start (to a closed loopback port) holds a task until the timer has
    // consumed its failed download; while it exists a close or quit is refused.
    static void waitForStartupDownload (MainComponent& c)
    {
        ASSERT_TRUE (MainComponentTestAccess::runUntilNoDownload (c, 5000));
    }

    // Closes the message box that the next modal loop shows, after a moment.
    static void dismissNextBox()
    {
        juce::Timer::callAfterDelay (300, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
    }

    // The window makes its own component, and goes before the sandbox.
    AppSandbox sandbox{ AppSandbox::Options().componentLater() };
    std::unique_ptr<MainAppWindow> window;
};

TEST_F (MainWindowTest, OffersRescanAndExitWithTheirKeys)
{
    window = std::make_unique<MainAppWindow> (appVersions::title());

    juce::Array<juce::CommandID> commands;
    window->getAllCommands (commands);
    ASSERT_EQ (commands, juce::Array<juce::CommandID> ({ 0x200000, 0x1001 }));

    juce::ApplicationCommandInfo rescan (0x200000), exit (0x1001), unknown (0x1234);
    window->getCommandInfo (0x200000, rescan);
    window->getCommandInfo (0x1001, exit);
    window->getCommandInfo (0x1234, unknown);

    EXPECT_EQ (rescan.shortName, "Rescan devices");
    EXPECT_EQ (rescan.description, "Rescans all devices.");
    EXPECT_EQ (rescan.categoryName, "General");
    ASSERT_EQ (rescan.defaultKeypresses.size(), 1);
    EXPECT_EQ (rescan.defaultKeypresses[0], juce::KeyPress (juce::KeyPress::F5Key));

    EXPECT_EQ (exit.shortName, "Exit");
    EXPECT_EQ (exit.categoryName, "General");
    ASSERT_EQ (exit.defaultKeypresses.size(), 1);
    EXPECT_EQ (exit.defaultKeypresses[0], juce::KeyPress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0));

    EXPECT_TRUE (unknown.shortName.isEmpty());
    EXPECT_TRUE (window->perform (juce::ApplicationCommandTarget::InvocationInfo (0x1234)));
}

// Xlib reads every event that has come in whenever it waits for a reply, and queues it: the
// connection then has nothing to read. A key press so queued, with nothing after it, is still
// handled, and within a bound.
TEST_F (MainWindowTest, HandlesAKeyPressThatXlibQueuedWithNothingAfterIt)
{
    window = std::make_unique<MainAppWindow> (appVersions::title());
    waitForStartupDownload (component());
    const auto scans = []
    {
        int count = 0;
        for (const auto& line : appLogLines())
            if (line == "scanForRemoteDevices")
                ++count;
        return count;
    };
    // The first tick scans; the press is counted from there.
    for (int waited = 0; scans() == 0 && waited < 5000; waited += 20)
        runMessageLoop (20);
    ASSERT_EQ (scans(), 1);

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (sendKeyPressOnly ((unsigned long) peer->getNativeHandle(), XK_F5));
    // A request with a reply on the window's connection reads the press into Xlib's queue, as the
    // framework's own focus check does when it asks whether the window is minimised.
    juce::Desktop::getMousePosition();

    for (int waited = 0; scans() == 1 && waited < 2000; waited += 20)
        runMessageLoop (20);
    EXPECT_EQ (scans(), 2);
}

TEST_F (MainWindowTest, InstallsTheLookAndFeelAndTheSharedFontsForItsLifetime)
{
    window = std::make_unique<MainAppWindow> (appVersions::title());

    EXPECT_NE (dynamic_cast<LookAndFeel_Tyvo*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    ASSERT_NE (g_pMainFont, nullptr);
    ASSERT_NE (g_pHebrewFont, nullptr);
    EXPECT_EQ (g_pMainFont->getHeight(), 16.0f);
    EXPECT_TRUE (g_pMainFont->getTypefaceName().startsWith ("Roboto"));
    EXPECT_TRUE (g_pHebrewFont->getTypefaceName().contains ("Hebrew"));
    EXPECT_EQ (component().getWidth(), 1024);
    EXPECT_EQ (component().getHeight(), 768);
    EXPECT_EQ (window->getName(), appVersions::title());
    EXPECT_TRUE (window->isVisible());

    window.reset();
    EXPECT_EQ (g_pMainFont, nullptr);
    EXPECT_EQ (g_pHebrewFont, nullptr);
    EXPECT_EQ (g_pFileLogger, nullptr);
    EXPECT_EQ (appLogLines()[appLogLines().size() - 1], "Application Closed");
}

TEST_F (MainWindowTest, RefusesToCloseWhileAnUpdateIsProgrammed)
{
    window = std::make_unique<MainAppWindow> (appVersions::title());
    waitForStartupDownload (component());
    // A unit on no transport: its run fails at the first message, and the thread object remains.
    CMidiDevice unit;
    auto* row = MainComponentTestAccess::addRow (component());
    row->kind = 1;
    row->unit = &unit;
    MainComponentTestAccess::startProgramming (component(), row);

    // The window is asked twice: by its close button and by the "Exit" command.
    dismissNextBox();
    window->closeButtonPressed();
    dismissNextBox();
    window->perform (juce::ApplicationCommandTarget::InvocationInfo (juce::StandardApplicationCommandIDs::quit));

    const auto lines = appLogLines();
    EXPECT_FALSE (lines.contains ("Close Button Pressed"));
    EXPECT_GE (lines.indexOf ("Close refused: a firmware update is in progress."), 0);
    EXPECT_TRUE (window->isVisible());

    MainComponentTestAccess::endProgramming (component());
    window->closeButtonPressed();
    EXPECT_TRUE (appLogLines().contains ("Close Button Pressed"));
    window.reset();
}

TEST_F (MainWindowTest, ShutsDownSafelyWhileADownloadIsRunning)
{
    TricklingServer server;
    window = std::make_unique<MainAppWindow> (appVersions::title());
    waitForStartupDownload (component());
    auto* row = MainComponentTestAccess::addRow (component());
    MainComponentTestAccess::addRemoteUnit (component(), new SlowToCloseUnit());
    MainComponentTestAccess::startDownload (component(), server.url(), sandbox.home / "fw.zip", row);
    ASSERT_TRUE (MainComponentTestAccess::hasTask (component()));
    // The first bytes take a moment longer on a busy machine.
    for (int waited = 0; row->progress <= 0.0 && waited < 5000; waited += 20)
        runMessageLoop (20);

    // A close during a download is refused, with a line that says why.
    const auto before = appLogLines().size();
    window->closeButtonPressed();
    EXPECT_EQ (appLogLines().size(), before + 1);
    EXPECT_EQ (appLogLines().strings.getLast(), "Close refused: a download is in progress.");
    EXPECT_GT (row->progress, 0.0);

    // The download thread writes into the row until its task is gone, here also while the units
    // close after the rows are freed: the task must go first (the sanitizer build checks this).
    window.reset();
    const auto lines = appLogLines();
    EXPECT_EQ (lines[lines.size() - 1], "Application Closed");
    EXPECT_FALSE (lines.contains ("Download finished"));
}

// A stop request from outside takes the close button's way: refused while an update is programmed,
// obeyed once it has ended.
TEST_F (MainWindowTest, QuitSignalsAreRefusedWhileAnUpdateIsProgrammed)
{
    ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", sandbox.home.path);
    // The framework takes a process with a way to create its application for a program of its own.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };
    struct sigaction before[3]{};
    for (size_t i = 0; i < 3; ++i)
        sigaction (quitSignals[i], nullptr, &before[i]);
    TyvoFirmwareApplication app;
    app.initialise ({});
    auto* appWindow = TyvoFirmwareApplicationTestAccess::window (app);
    ASSERT_NE (appWindow, nullptr);
    auto& mainComponent = *appWindow->getMainComponent();
    waitForStartupDownload (mainComponent);

    CMidiDevice unit;
    auto* row = MainComponentTestAccess::addRow (mainComponent);
    row->kind = 1;
    row->unit = &unit;
    MainComponentTestAccess::startProgramming (mainComponent, row);

    for (const int signalNumber : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (signalNumber);
        dismissNextBox();
        std::raise (signalNumber);
        runMessageLoop (600);
        EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    }
    const auto lines = appLogLines();
    // The programming thread logs meanwhile, so the refusal follows the request, not at once.
    const auto refused = lines.indexOf ("Close refused: a firmware update is in progress.");
    EXPECT_GT (refused, lines.indexOf ("Quit requested by SIGTERM"));
    EXPECT_LT (refused, lines.indexOf ("Quit requested by SIGHUP"));
    EXPECT_GE (lines.indexOf ("Quit requested by SIGHUP"), 0);
    const auto sigint = lines.indexOf ("Quit requested by SIGINT");
    EXPECT_GE (sigint, 0);
    // One refusal per request, the last after SIGINT's line, wherever the thread's lines fall.
    int refusals = 0, lastRefusal = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] == "Close refused: a firmware update is in progress.")
        {
            ++refusals;
            lastRefusal = i;
        }
    EXPECT_EQ (refusals, 3);
    EXPECT_GT (lastRefusal, sigint);

    MainComponentTestAccess::endProgramming (mainComponent);
    std::raise (SIGTERM);
    runMessageLoop (200);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    app.shutdown();
    juce::JUCEApplicationBase::createInstance = nullptr;
    EXPECT_EQ (appLogLines().strings.getLast(), "Application Closed");

    // One that comes while the program ends, after its last line, cannot end it by the signal and
    // so replace its exit code: the signals stay ignored until the process exits.
    for (size_t i = 0; i < 3; ++i)
    {
        struct sigaction now
        {
        };
        sigaction (quitSignals[i], nullptr, &now);
        EXPECT_EQ (now.sa_handler, SIG_IGN) << QuitSignals::signalName (quitSignals[i]);
        sigaction (quitSignals[i], &before[i], nullptr);
    }
}
} // namespace
