// While a firmware update runs, the self-update neither offers nor quits: ending the program would
// cut the update off. The offer, or the installer's start and the quit, come on the first timer tick
// after the programming thread has ended. The thread is the update tests' stand-in, and the
// archive's installer is the stub application, which records the folder it was started in.

#include <gtest/gtest.h>

#include "integration/self_update/SelfUpdateFixture.h"
#include "lookandfeel/SharedFonts.h"
#include "support/AppLogLines.h"
#include "support/AppVersions.h"
#include "support/Zips.h"

using Access = MainComponentTestAccess;

class SelfUpdateDeferralTest : public SelfUpdateFixture
{
protected:
    void SetUp() override
    {
        SelfUpdateFixture::SetUp();
        if (HasFatalFailure())
            return;
        row = new DeviceRow();
        row->kind = ROW_CARD;
        row->deviceId = 0x28;
        row->description = "card";
        sandbox.component->addDevice (row);
    }

    // A stand-in programming thread for the row, which the test ends by its status.
    ProgrammingThread& startProgramming()
    {
        Access::begin (*sandbox.component, row);
        return *hooks.lastThread;
    }

    DeviceRow* row = nullptr; // owned by the component
};

TEST_F (SelfUpdateDeferralTest, NoOfferWhileProgrammingTheOfferOnceItHasEnded)
{
    hooks.answerOk = false;
    auto& thread = startProgramming();
    sandbox.component->checkApplicationVersion (appVersions::newer());
    thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    Access::tick (*sandbox.component);
    Access::tick (*sandbox.component);
    EXPECT_TRUE (hooks.boxes.empty());
    ASSERT_TRUE (Access::programming (*sandbox.component));

    thread.m_nStatus = PROGRAMSTATUS_COMPLETE;
    Access::tick (*sandbox.component);
    EXPECT_FALSE (Access::programming (*sandbox.component));
    EXPECT_EQ (hooks.boxes, std::vector<juce::String>{ "New version available" });
    EXPECT_EQ (hooks.okButtons, std::vector<juce::String>{ "Download Now" });

    Access::tick (*sandbox.component);
    EXPECT_EQ (hooks.boxes.size(), 1u) << "offered once";
}

TEST_F (SelfUpdateDeferralTest, NoQuitWhileProgrammingTheInstallerAndQuitOnceItHasEnded)
{
    // The stub application stands in for the installer: it writes where it was started.
    const auto installer = sandbox.home / "TyvoFirmwareInstall.exe";
    ASSERT_TRUE (juce::File (TYVO_BINARY_DIR "/tests/tyvo_stub_app").copyFileTo (installer));
    ASSERT_TRUE (installer.setExecutePermission (true));
    const auto marker = sandbox.home / "installer-started";
    ScopedEnv markerEnv ("TYVO_STUB_MARKER", marker.getFullPathName().toStdString());
    const auto archive = downloads.getChildFile (appVersions::newerArchiveName());
    ASSERT_TRUE (zips::infoZip (archive, { installer }));

    auto& thread = startProgramming();
    sandbox.component->installApplicationUpdate (archive);
    thread.m_nStatus = PROGRAMSTATUS_PROGRAMMING;
    Access::tick (*sandbox.component);
    // The installer is started, and its archive deleted, in the same call that would log this: with
    // the archive still there, no installer was started that could still write its marker.
    EXPECT_TRUE (
        appLogLines().contains ("Application update [" + appVersions::newerArchiveName() + "] waits for the firmware update to end."));
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_TRUE (hooks.exitCodes.empty());
    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (appLogLines().joinIntoString ("\n").contains ("Version updated."));

    thread.m_nStatus = PROGRAMSTATUS_COMPLETE;
    Access::tick (*sandbox.component);
    EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 });
    EXPECT_EQ (appLogLines()[appLogLines().size() - 1], "Version updated.  Closing application.");
    EXPECT_FALSE (archive.exists());
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! marker.exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    juce::StringArray started;
    started.addLines (marker.loadFileAsString());
    ASSERT_FALSE (started.isEmpty()) << "the installer was not started";
    EXPECT_EQ (started[0], "folder=" + downloads.getFullPathName());

    Access::tick (*sandbox.component);
    EXPECT_EQ (hooks.exitCodes.size(), 1u) << "started once";
}

TEST_F (SelfUpdateDeferralTest, AnInstallerThatCannotStartIsReportedNotRetriedAndTheProgramStaysOpen)
{
    // An archive whose installer is no program: the start fails with the shell's "bad format".
    const auto installer = sandbox.home / "TyvoFirmwareInstall.exe";
    ASSERT_TRUE (installer.replaceWithText ("not a program\n"));
    ASSERT_TRUE (installer.setExecutePermission (true));
    const auto archive = downloads.getChildFile (appVersions::newerArchiveName());
    ASSERT_TRUE (zips::infoZip (archive, { installer }));

    auto& thread = startProgramming();
    sandbox.component->installApplicationUpdate (archive);
    thread.m_nStatus = PROGRAMSTATUS_COMPLETE;
    Access::tick (*sandbox.component);
    const auto unpacked = downloads.getChildFile ("TyvoFirmwareInstall.exe");
    const auto notStarted = "Installer [" + unpacked.getFullPathName() + "] could not be started (11).";
    EXPECT_TRUE (appLogLines().contains (notStarted));
    EXPECT_FALSE (appLogLines().joinIntoString ("\n").contains ("Version updated."));
    EXPECT_TRUE (hooks.exitCodes.empty());
    EXPECT_FALSE (archive.exists());

    // Later ticks do not try again: the log gains nothing.
    const auto logAfterTheStart = appLogLines().joinIntoString ("\n");
    Access::tick (*sandbox.component);
    Access::tick (*sandbox.component);
    EXPECT_EQ (appLogLines().joinIntoString ("\n"), logAfterTheStart);
    EXPECT_TRUE (hooks.exitCodes.empty());
}
