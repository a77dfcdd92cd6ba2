// Application archives a hostile or broken server could send, and a disk that fails the unpacking,
// through the real main component: each is refused with its reason, within a bound of time and
// memory, nothing anywhere in the home folder changes (the archive aside, which is deleted), and
// no installer is started, not even the one an earlier update left in Downloads. The installer in
// these archives is a script that leaves a marker when it runs; the shipped form shows that a
// started one is seen. Archives at each of their bounds are taken.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/AppLog.h"
#include "app/download/DownloadSettings.h"
#include "app/update/SelfUpdateArchive.h"
#include "integration/self_update/SelfUpdateFixture.h"
#include "support/AppLogLines.h"
#include "support/AppVersions.h"
#include "support/FailingFileCalls.h"
#include "support/FileSizeLimit.h"
#include "support/FolderSnapshot.h"
#include "support/PeakMemory.h"
#include "support/Zips.h"

namespace
{
using zips::Item;

// Polls every 10 ms until the file exists or the time is up, and returns whether it exists at the
// end.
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
    // Each table row's installer writes a marker of its own, so the end of the first test can
    // check every row by number.
    juce::File marker (int row) const
    {
        return sandbox.home / ("started-" + juce::String (row));
    }

    Item installer (int row) const
    {
        // The installer is a shell script that writes its marker; the marker's path is
        // single-quoted in the script.
        return { kInstallerEntryName, "#!/bin/sh\necho started > '" + marker (row).getFullPathName() + "'\n" };
    }

    std::vector<Item> shipped (int row) const
    {
        // The installer comes first and TyvoFirmware.exe is entry 3, the entry that the rows
        // spoiling entry 3 refer to.
        return { installer (row), { "TyvoFirmware.inf", "inf" }, { "TyvoFirmware.cat", "cat" }, { "TyvoFirmware.exe", "exe" } };
    }

    // Made outside the home folder, so the home folder's snapshots do not contain them.
    TempFolder made; // the archives, made outside the home folder
    // The downloaded archive's place in Downloads, under the newer version's name.
    const juce::File archive = downloads.getChildFile (appVersions::newerArchiveName());
};

TEST_F (SelfUpdateHostileArchiveTest, EachIsRefusedNothingIsWrittenNothingStarts)
{
    // A link already in Downloads, to a folder beside it.
    const auto outside = sandbox.home / "outside";
    // The docs link inside Downloads points to the outside folder, which must stay empty.
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (downloads.getChildFile ("docs"), true));
    // A sibling of Downloads whose name starts with its name, reached through a link.
    const auto sibling = sandbox.home / "Downloads-outside";
    // Downloads-outside begins with the name of Downloads; its docs2 link serves the row whose
    // entry must be refused as leading outside.
    ASSERT_TRUE (sibling.createDirectory());
    ASSERT_TRUE (sibling.createSymbolicLink (downloads.getChildFile ("docs2"), true));
    // A folder an earlier update left where this archive has a file.
    ASSERT_TRUE (downloads.getChildFile ("TyvoFirmware.dat/old.txt").create());
    // Names whose bytes the renamed rows later replace in the made archive; each replacement has
    // as many bytes as the name it replaces.
    const juce::String accented = juce::CharPointer_UTF8 ("TyvoFirmware\xc3\xa9.cat");
    const juce::String euro = juce::CharPointer_UTF8 ("TyvoFirmware\xe2\x82\xac.cat");
    const juce::String accentedLast = juce::CharPointer_UTF8 ("TyvoFirmware.ca\xc3\xa9");
    // Copies from and to into the returned spoil function, since that function is called after
    // this lambda has returned.
    const auto renamed = [] (const juce::String& from, std::string to)
    { return [from, to] (const juce::File& a) { zips::replaceBytes (a, from.toStdString(), to); }; };
    // 32,766 times "a/" plus "z" makes a name of 32,767 parts and 65,533 bytes.
    const auto deepName = juce::String::repeatedString ("a/", 32766) + "z";
    const auto& settings = downloadSettings();
    const auto applicationMax = juce::String (settings.applicationMaxBytes);
    // The four shipped entries plus 65,531 fillers make 65,535 entries.
    const auto manyEntries = "refused: it holds 65535 entries, more than the " + juce::String (settings.applicationMaxEntries) + " allowed";
    // A refused over-long name is logged cut to its first 96 bytes and followed by "...", as in
    // the rows that use this.
    const auto pastNameBounds = [] (const juce::String& shown)
    { return "refused: entry [" + shown + "...] is named past the bounds of 1024 bytes, 255 per part and 16 parts"; };
    // 100,000 bytes, well past the 16 KiB file size limit of the full-disk row.
    const auto large = juce::String::repeatedString ("x", 100000);
    // An earlier update's installer and application, left in Downloads.
    ASSERT_TRUE (downloads.getChildFile (kInstallerEntryName)
                     .replaceWithText ("#!/bin/sh\necho started > '" + (sandbox.home / "started-old").getFullPathName() + "'\n", false,
                                       false, "\n"));
    ASSERT_TRUE (downloads.getChildFile (kInstallerEntryName).setExecutePermission (true));
    ASSERT_TRUE (downloads.getChildFile ("TyvoFirmware.exe").replaceWithText ("the earlier update's application"));
    // 2 shifted left by 30 is 2,147,483,648 bytes.
    constexpr juce::int64 twoGiB = juce::int64 (2) << 30;

    // Extra items go after the shipped four, so the installer stays the first entry.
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
        // Filler entries that the archive maker adds after the items.
        zips::Fillers fillers = {};
        // Rows that need a fault give a callable that returns a scoped object; the row's step is
        // measured with it.
        Fault fault = {};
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
        { "a line separator", plus (25, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xe2\x80\xa8.cat"),
          "refused: entry [TyvoFirmware\\xe2\\x80\\xa8.cat] has a control character in its name" },
        { "a paragraph separator", plus (26, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xe2\x80\xa9.cat"),
          "refused: entry [TyvoFirmware\\xe2\\x80\\xa9.cat] has a control character in its name" },
        { "a byte order mark", plus (27, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xef\xbb\xbf.cat"),
          "refused: entry [TyvoFirmware\\xef\\xbb\\xbf.cat] has a control character in its name" },
        { "a zero width space", plus (28, { { euro, "evil" } }), renamed (euro, "TyvoFirmware\xe2\x80\x8b.cat"),
          "refused: entry [TyvoFirmware\\xe2\\x80\\x8b.cat] has a control character in its name" },
        { "65,535 entries", shipped (29), {}, manyEntries, { 65531, "e" } },
        { "65,535 entries under a deep chain", shipped (30), {}, manyEntries, zips::underChain (65531, kMaxEntryNameDepth) },
        { "names of 65,535 bytes up to the byte bound",
          shipped (31),
          {},
          pastNameBounds ("n0" + juce::String::repeatedString ("x", 94)),
          zips::longestNames (settings.applicationMaxBytes, settings.applicationMaxEntries, 4) },
        { "a name one byte past the bound",
          plus (32, { { juce::String::repeatedString ("n", 1025), "evil" } }),
          {},
          pastNameBounds (juce::String::repeatedString ("n", 96)) },
        { "a write cut short by a full disk",
          plus (33, { { "TyvoFirmware.dat", large } }),
          {},
          "refused: entry [TyvoFirmware.dat] could not be written",
          {},
          [] { return std::make_shared<ScopedFileSizeLimit> (16 * 1024); } },
        { "an unpacked file's close failing",
          shipped (34),
          {},
          "refused: entry [TyvoFirmwareInstall.exe] could not be written",
          {},
          [] { return std::make_shared<ScopedFailingCall> (ScopedFailingCall::Call::close, "*/.tyvo-unpack-*"); } },
        { "the move failing once the earlier application is set aside",
          shipped (35),
          {},
          "refused: [TyvoFirmware.exe] could not be moved into place",
          {},
          [this]
          {
              // Only the rename whose path is Downloads' TyvoFirmware.exe is made to fail.
              return std::make_shared<ScopedFailingCall> (ScopedFailingCall::Call::rename,
                                                          downloads.getChildFile ("TyvoFirmware.exe").getFullPathName().toStdString(), 1);
          } },
        { "truncated", shipped (12), [] (const juce::File& a) { zips::truncate (a, 100); }, "zipFile.getNumEntries returned ZERO!" },
        { "the last entry shorter than its directory says", shipped (13), [] (const juce::File& a) { zips::declareSize (a, 3, 1024); },
          "Uncompress of ZIP file failed." },
    };
    // Every archive is made up front, in a single pythonZips call.
    std::vector<zips::Archive> archives;
    for (const auto& row : table)
        archives.push_back ({ made / row.name, row.items, row.fillers });
    ASSERT_TRUE (zips::pythonZips (archives));

    // The log folder is passed to each snapshot along with the home folder; the log itself is
    // deleted after each row.
    const auto logFolder = AppLog::logFile().getParentDirectory();
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // Each row copies its archive from the made folder, since the install deletes the copy in
        // Downloads.
        ASSERT_TRUE ((made / row.name).copyFileTo (archive));
        // Taken before the archive is spoilt: a snapshot reads every file, a 2 GiB one too.
        auto expected = folderSnapshot (sandbox.home.file(), logFolder);
        // The archive is left out of the expected snapshot because a refusal deletes it.
        expected.erase (archive.getRelativePathFrom (sandbox.home.file()).toStdString());
        // The archive is spoilt only after the snapshot was taken.
        if (row.spoil)
            row.spoil (archive);
        // Cleared so that each row checks only the exit codes of its own install.
        hooks.exitCodes.clear();

        // measuredStep runs the install with the row's fault and reports the time it took and how
        // much memory grew.
        const auto cost = measuredStep ([&] { sandbox.component->installApplicationUpdate (archive); }, row.fault);

        EXPECT_LT (cost.ms, kRefusalMs);
        EXPECT_LT (cost.grewBytes, kRefusalBytes);
        // Records each row's cost in the test report under the row's name.
        RecordProperty (row.name, cost.text().toStdString());
        // The whole home folder must be as it was, except for the deleted archive.
        EXPECT_EQ (folderSnapshot (sandbox.home.file(), logFolder), expected);
        EXPECT_TRUE (hooks.exitCodes.empty());
        const auto log = appLogLines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains (row.logged)) << log;
        EXPECT_FALSE (log.contains ("Version updated."));
        // Deleting the log lets the next row's log check see only that row's lines.
        AppLog::logFile().deleteFile();
    }

    // The shipped form is unpacked and started, and its installer is seen to run.
    ASSERT_TRUE (zips::pythonZip (archive, shipped (0)));
    // The unspoilt form with marker 0 must pass and start its installer.
    sandbox.component->installApplicationUpdate (archive);
    EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 });
    EXPECT_TRUE (waitForFile (marker (0), 5000));
    for (const auto* name : { "TyvoFirmware.inf", "TyvoFirmware.cat", "TyvoFirmware.exe" })
        EXPECT_TRUE (downloads.getChildFile (name).existsAsFile()) << name;
    EXPECT_FALSE (archive.exists());
    // No unpacking folder may be left behind in Downloads.
    EXPECT_TRUE (downloads.findChildFiles (juce::File::findFilesAndDirectories, false, juce::String (kUnpackPrefix) + "*").isEmpty());

    // By now an installer started by any refused archive would have left its marker too.
    EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    // Row 108 is included, for the duplicate installer in the "installer twice" row.
    for (int row = 1; row <= 108; ++row)
        EXPECT_FALSE (marker (row).exists()) << row;
    // The installer left in Downloads by an earlier update must not have been started.
    EXPECT_FALSE ((sandbox.home / "started-old").exists());
}

// An archive over what an earlier update left, with modes more open than the umask allows: it is
// merged in whole, its files no more open than the umask and never set-id, and started.
TEST_F (SelfUpdateHostileArchiveTest, AnEarlierUpdateIsMergedAndModesAreNarrowed)
{
    // notes.txt is not in the archive, so it must survive the merge unchanged.
    ASSERT_TRUE (downloads.getChildFile ("bin").createDirectory());
    ASSERT_TRUE (downloads.getChildFile ("bin/readme.txt").replaceWithText ("old readme"));
    ASSERT_TRUE (downloads.getChildFile ("bin/notes.txt").replaceWithText ("the user's notes"));
    ASSERT_TRUE (downloads.getChildFile ("TyvoFirmware.exe").replaceWithText ("old exe"));
    auto items = shipped (1);
    // The installer asks for set-user-id and full access, and the inf asks for 0666.
    items[0].mode = 04777;
    items[1].mode = 0666;
    items.push_back ({ "bin/readme.txt", "new readme", false, 0644 });
    ASSERT_TRUE (zips::pythonZip (archive, items));

    // With a umask of 022, 04777 becomes 0755 once the set-id bit is dropped, and 0666 becomes
    // 0644; the previous umask is put back right after the install.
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
        // The installer's content is its script, so only its mode is checked.
        if (f.content != nullptr)
        {
            EXPECT_EQ (file.loadFileAsString(), f.content);
        }
        struct stat info
        {
        };
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask keeps the set-id bits, so the check also proves they were cleared.
        EXPECT_EQ ((int) (info.st_mode & 07777), f.mode);
    }
}

// Archives at their bounds, exactly as many bytes and entries as allowed, and entries that carry
// comments, are unpacked whole and their installer started.
TEST_F (SelfUpdateHostileArchiveTest, ArchivesAtTheirBoundsAreTaken)
{
    const auto original = downloadSettings();
    // The destructor restores the original settings however the test ends, a failed ASSERT
    // included.
    const struct RestoredSettings
    {
        DownloadSettings settings;
        ~RestoredSettings()
        {
            setDownloadSettings (settings);
        }
    } restored{ original };
    // The current settings, read for the entry bound used in the table.
    const auto& settings = downloadSettings();
    auto commented = shipped (3);
    // Gives every entry a comment, for the third row.
    for (auto& item : commented)
        item.comment = "a comment on " + item.name;
    const struct
    {
        const char* name;
        int marker; // the row its installer marks
        zips::Archive archive;
        juce::StringArray unpacked; // besides the shipped four
    } table[] = {
        // Made smaller: at the kind's own byte bound the entries would declare more than may be unpacked.
        { "exactly the byte bound", 1, { made / "bytes", shipped (1), {}, 1 << 20 }, { "padding.bin" } },
        { "exactly the entry bound",
          2,
          { made / "entries", shipped (2), { settings.applicationMaxEntries - 4, "e" } },
          { "e0", "e" + juce::String (settings.applicationMaxEntries - 5) } },
        { "entries with comments", 3, { made / "comments", commented }, {} },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (zips::pythonZips ({ row.archive }));
        ASSERT_TRUE (row.archive.file.moveFileTo (archive));
        auto bounds = original;
        // Only archives made to an exact size get that size as their byte bound; the others keep
        // the original settings.
        if (row.archive.sizeBytes != 0)
            bounds.applicationMaxBytes = row.archive.sizeBytes;
        setDownloadSettings (bounds);
        hooks.exitCodes.clear();
        const auto marked = marker (row.marker);

        sandbox.component->installApplicationUpdate (archive);

        EXPECT_EQ (hooks.exitCodes, std::vector<int>{ 0 }) << appLogLines().joinIntoString ("\n");
        EXPECT_TRUE (waitForFile (marked, 5000));
        juce::StringArray names{ "TyvoFirmware.inf", "TyvoFirmware.cat", "TyvoFirmware.exe" };
        names.addArray (row.unpacked);
        for (const auto& name : names)
            EXPECT_TRUE (downloads.getChildFile (name).existsAsFile()) << name;
        EXPECT_FALSE (archive.exists());
        // Downloads is emptied for the next row, so files an earlier row unpacked cannot count for
        // it.
        ASSERT_TRUE (downloads.deleteRecursively() && downloads.createDirectory());
        marked.deleteFile();
        AppLog::logFile().deleteFile();
    }
}
