// Application archives a hostile or broken server could send, through the real main component:
// each is refused with its reason, nothing anywhere in the home folder changes (the archive aside,
// which is deleted), and no installer is started. The installer in these archives is a script
// that leaves a marker when it runs; the shipped form shows that a started one is seen.

#include <gtest/gtest.h>

#include "app/AppLog.h"
#include "app/update/SelfUpdateArchive.h"
#include "integration/self_update/SelfUpdateFixture.h"
#include "support/AppLogLines.h"
#include "support/FolderSnapshot.h"
#include "support/Zips.h"

namespace
{
using zips::Item;

bool waitForFile (const juce::File& file, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! file.exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    return file.exists();
}
} // namespace

class SelfUpdateHostileArchiveTest : public SelfUpdateFixture
{
protected:
    juce::File marker (int row) const
    {
        return sandbox.home / ("started-" + juce::String (row));
    }

    Item installer (int row) const
    {
        return { kInstallerEntryName, "#!/bin/sh\necho started > '" + marker (row).getFullPathName() + "'\n" };
    }

    std::vector<Item> shipped (int row) const
    {
        return { installer (row), { "TyvoFirmware.inf", "inf" }, { "TyvoFirmware.cat", "cat" }, { "TyvoFirmware.exe", "exe" } };
    }

    TempFolder made; // the archives, made outside the home folder
    const juce::File archive = downloads.getChildFile ("TyvoFirmware.Win.1.0.8.zip");
};

TEST_F (SelfUpdateHostileArchiveTest, EachIsRefusedNothingIsWrittenNothingStarts)
{
    // A link already in Downloads, to a folder beside it.
    const auto outside = sandbox.home / "outside";
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (downloads.getChildFile ("docs"), true));
    const juce::String accented = juce::CharPointer_UTF8 ("TyvoFirmware\xc3\xa9.cat");

    const auto plus = [this] (int row, std::vector<Item> extra)
    {
        auto items = shipped (row);
        items.insert (items.end(), extra.begin(), extra.end());
        return items;
    };
    const struct
    {
        const char* name;
        std::vector<Item> items;
        std::function<void (const juce::File&)> spoil; // applied to the archive once made
        juce::String logged;                           // the line that says why
    } table[] = {
        { "the home folder", plus (1, { { "~/x", "evil" } }), {}, "refused: entry [~/x] has a part starting with \"~\"" },
        { "the desktop's autostart",
          plus (2, { { "~/.config/autostart/x.desktop", "evil" } }),
          {},
          "refused: entry [~/.config/autostart/x.desktop] has a part starting with \"~\"" },
        { "an empty name", plus (3, { { "", "evil" } }), {}, "refused: an entry has no name" },
        { "climbing out",
          plus (4, { { "../TyvoFirmware.exe", "evil" } }),
          {},
          "refused: entry [../TyvoFirmware.exe] lies outside its folder" },
        { "an absolute name", plus (5, { { outside.getFullPathName() + "/x", "evil" } }), {}, "lies outside its folder" },
        { "through a link already there", plus (6, { { "docs/x", "evil" } }), {}, "refused: entry [docs/x] leads outside its folder" },
        { "a name that is not UTF-8", plus (7, { { accented, "evil" } }),
          [&] (const juce::File& a) { zips::replaceBytes (a, accented.toStdString(), "TyvoFirmware\xff\xfe.cat"); },
          "refused: entry [TyvoFirmware\\xff\\xfe.cat] is not named in UTF-8 text" },
        { "the installer twice", plus (8, { installer (108) }), {}, "refused: entry [TyvoFirmwareInstall.exe] appears twice" },
        { "a link", plus (9, { { "TyvoFirmware.dll", "../../.bashrc", true } }), {}, "refused: entry [TyvoFirmware.dll] is a link" },
        { "an installer that is a link",
          { { kInstallerEntryName, "/bin/sh", true } },
          {},
          "refused: its first entry [TyvoFirmwareInstall.exe] is a link, not a program" },
        { "past the bound", shipped (11), [] (const juce::File& a) { zips::declareSize (a, 3, (uint32_t) kMaxUnpackedBytes); },
          "more than the " + juce::String (kMaxUnpackedBytes) + " allowed" },
        { "truncated", shipped (12), [] (const juce::File& a) { zips::truncate (a, 100); }, "zipFile.getNumEntries returned ZERO!" },
        { "the last entry shorter than its directory says", shipped (13), [] (const juce::File& a) { zips::declareSize (a, 3, 1024); },
          "Uncompress of ZIP file failed." },
    };
    std::vector<zips::Archive> archives;
    for (const auto& row : table)
        archives.push_back ({ made / row.name, row.items });
    ASSERT_TRUE (zips::pythonZips (archives));

    const auto logFolder = AppLog::logFile().getParentDirectory();
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE ((made / row.name).copyFileTo (archive));
        if (row.spoil)
            row.spoil (archive);
        auto expected = folderSnapshot (sandbox.home.file(), logFolder);
        expected.erase (archive.getRelativePathFrom (sandbox.home.file()).toStdString());

        sandbox.component->installApplicationUpdate (archive);

        EXPECT_EQ (folderSnapshot (sandbox.home.file(), logFolder), expected);
        EXPECT_TRUE (hooks.exitCodes.empty());
        const auto log = appLogLines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains (row.logged)) << log;
        EXPECT_FALSE (log.contains ("Version updated."));
        AppLog::logFile().deleteFile();
    }

    // The shipped form is unpacked and started, and its installer is seen to run.
    ASSERT_TRUE (zips::pythonZip (archive, shipped (0)));
    sandbox.component->installApplicationUpdate (archive);
    EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 });
    EXPECT_TRUE (waitForFile (marker (0), 5000));
    for (const auto* name : { "TyvoFirmware.inf", "TyvoFirmware.cat", "TyvoFirmware.exe" })
        EXPECT_TRUE (downloads.getChildFile (name).existsAsFile()) << name;
    EXPECT_FALSE (archive.exists());
    EXPECT_TRUE (downloads.findChildFiles (juce::File::findFilesAndDirectories, false, juce::String (kUnpackPrefix) + "*").isEmpty());

    // By now an installer started by any refused archive would have left its marker too.
    EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    for (int row = 1; row <= 108; ++row)
        EXPECT_FALSE (marker (row).exists()) << row;
}
