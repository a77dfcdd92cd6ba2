// Application archives a hostile or broken server could send, through the real main component:
// each is refused with its reason, nothing anywhere in the home folder changes (the archive aside,
// which is deleted), and no installer is started. The installer in these archives is a script
// that leaves a marker when it runs; the shipped form shows that a started one is seen.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/AppLog.h"
#include "app/download/DownloadSettings.h"
#include "app/update/SelfUpdateArchive.h"
#include "integration/self_update/SelfUpdateFixture.h"
#include "support/AppLogLines.h"
#include "support/AppVersions.h"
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
    const juce::File archive = downloads.getChildFile (appVersions::newerArchiveName());
};

TEST_F (SelfUpdateHostileArchiveTest, EachIsRefusedNothingIsWrittenNothingStarts)
{
    // A link already in Downloads, to a folder beside it.
    const auto outside = sandbox.home / "outside";
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (downloads.getChildFile ("docs"), true));
    // A sibling of Downloads whose name starts with its name, reached through a link.
    const auto sibling = sandbox.home / "Downloads-outside";
    ASSERT_TRUE (sibling.createDirectory());
    ASSERT_TRUE (sibling.createSymbolicLink (downloads.getChildFile ("docs2"), true));
    // A folder an earlier update left where this archive has a file.
    ASSERT_TRUE (downloads.getChildFile ("TyvoFirmware.dat/old.txt").create());
    const juce::String accented = juce::CharPointer_UTF8 ("TyvoFirmware\xc3\xa9.cat");
    const juce::String euro = juce::CharPointer_UTF8 ("TyvoFirmware\xe2\x82\xac.cat");
    const juce::String accentedLast = juce::CharPointer_UTF8 ("TyvoFirmware.ca\xc3\xa9");
    const auto renamed = [] (const juce::String& from, std::string to)
    { return [from, to] (const juce::File& a) { zips::replaceBytes (a, from.toStdString(), to); }; };
    const auto deepName = juce::String::repeatedString ("a/", 32766) + "z";
    const auto applicationMax = juce::String (downloadSettings().applicationMaxBytes);
    constexpr juce::int64 twoGiB = juce::int64 (2) << 30;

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
        { "a name of 32,767 parts",
          plus (14, { { deepName, "evil" } }),
          {},
          "refused: entry [" + juce::String::repeatedString ("a/", 48) +
              "...] is named past the bounds of 1024 bytes, 255 per part and 16 parts" },
        { "a 2 GiB archive", shipped (15), [] (const juce::File& a) { ASSERT_TRUE (zips::sparseArchive (a, twoGiB)); },
          "refused: it holds " + juce::String (twoGiB) + " bytes, more than the " + applicationMax + " allowed" },
        { "a CRC-32 mismatch", shipped (16), [] (const juce::File& a) { zips::declareCrc32 (a, 3, 0x12345678); },
          "refused: entry [TyvoFirmware.exe] does not match its recorded CRC-32" },
        { "an encrypted entry", shipped (17), [] (const juce::File& a) { zips::flagEncrypted (a, 3); },
          "refused: entry [TyvoFirmware.exe] is encrypted" },
        { "a deflate stream longer than declared", shipped (18), [] (const juce::File& a) { zips::declareSize (a, 3, 2); },
          "refused: entry [TyvoFirmware.exe] holds more bytes than its directory declares" },
        { "a sibling folder's name starting with Downloads",
          plus (19, { { "docs2/x", "evil" } }),
          {},
          "refused: entry [docs2/x] leads outside its folder" },
        { "a file where an earlier update left a folder",
          plus (20, { { "TyvoFirmware.dat", "new" } }),
          {},
          "refused: [TyvoFirmware.dat] would replace a folder by a file" },
        { "a C1 control", plus (21, { { accented, "evil" } }), renamed (accented, "TyvoFirmware\xc2\x85.cat"),
          "refused: entry [TyvoFirmware\\xc2\\x85.cat] has a control character in its name" },
        { "a right-to-left override", plus (22, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xe2\x80\xae.cat"),
          "refused: entry [TyvoFirmware\\xe2\\x80\\xae.cat] has a control character in its name" },
        { "an encoded surrogate", plus (23, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xed\xa0\x80.cat"),
          "refused: entry [TyvoFirmware\\xed\\xa0\\x80.cat] is not named in UTF-8 text" },
        { "a name ending in a lead byte", plus (24, { { accentedLast, "evil" } }), renamed (accentedLast, "TyvoFirmware.cat\xc3"),
          "refused: entry [TyvoFirmware.cat\\xc3] is not named in UTF-8 text" },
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
        // Taken before the archive is spoilt: a snapshot reads every file, a 2 GiB one too.
        auto expected = folderSnapshot (sandbox.home.file(), logFolder);
        expected.erase (archive.getRelativePathFrom (sandbox.home.file()).toStdString());
        if (row.spoil)
            row.spoil (archive);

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

// An archive over what an earlier update left, with modes more open than the umask allows: it is
// merged in whole, its files no more open than the umask and never set-id, and started.
TEST_F (SelfUpdateHostileArchiveTest, AnEarlierUpdateIsMergedAndModesAreNarrowed)
{
    ASSERT_TRUE (downloads.getChildFile ("bin").createDirectory());
    ASSERT_TRUE (downloads.getChildFile ("bin/readme.txt").replaceWithText ("old readme"));
    ASSERT_TRUE (downloads.getChildFile ("bin/notes.txt").replaceWithText ("the user's notes"));
    ASSERT_TRUE (downloads.getChildFile ("TyvoFirmware.exe").replaceWithText ("old exe"));
    auto items = shipped (1);
    items[0].mode = 04777;
    items[1].mode = 0666;
    items.push_back ({ "bin/readme.txt", "new readme", false, 0644 });
    ASSERT_TRUE (zips::pythonZip (archive, items));

    const auto previousUmask = ::umask (022);
    sandbox.component->installApplicationUpdate (archive);
    ::umask (previousUmask);

    EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 });
    EXPECT_TRUE (waitForFile (marker (1), 5000));
    const struct
    {
        const char* name;
        const char* content; // none: not checked
        int mode;
    } files[] = {
        { kInstallerEntryName, nullptr, 0755 },   { "TyvoFirmware.inf", "inf", 0644 },           { "TyvoFirmware.exe", "exe", 0755 },
        { "bin/readme.txt", "new readme", 0644 }, { "bin/notes.txt", "the user's notes", 0644 },
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        const auto file = downloads.getChildFile (f.name);
        if (f.content != nullptr)
        {
            EXPECT_EQ (file.loadFileAsString(), f.content);
        }
        struct stat info
        {
        };
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 07777), f.mode);
    }
}
