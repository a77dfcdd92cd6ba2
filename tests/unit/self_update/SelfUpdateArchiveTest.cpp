/*
 * Checks how the application's update archive is vetted, opened and unpacked into a destination
 * folder. applicationArchiveProblem judges a list of entries against the folder and its free
 * space, returning an empty string or the reason it refuses. openApplicationArchive reads a zip
 * and refuses entry names that are not plain text before the zip reader sees them.
 * unpackApplicationArchive writes the entries with narrowed permissions and moves them into place
 * all or nothing. Archives are built with Python's zipfile through the zips helpers, and each test
 * runs in temporary folders whose snapshots show what changed.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/update/SelfUpdateArchive.h"
#include "support/AppVersions.h"
#include "support/FolderSnapshot.h"
#include "support/TempFolder.h"
#include "support/Zips.h"

namespace
{
// Puts a regular file's Unix mode in the high 16 bits of a zip entry's external attributes, where
// Unix zip tools keep it; 0644 becomes 0x81A40000.
constexpr uint32_t unixFile (uint32_t permissions)
{
    return ((uint32_t) S_IFREG | permissions) << 16;
}

// 2^40 bytes, so free space never decides a case that passes it.
constexpr juce::int64 plentyFree = juce::int64 (1) << 40;

// The process's umask for the test's length.
struct ScopedUmask
{
    // umask returns the mask it replaces, which the destructor puts back so later tests run under
    // the process's earlier mask.
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask()
    {
        ::umask (previous);
    }
    const mode_t previous;
};

// Returns the permission bits including set-id and sticky, or 0 when stat fails; every expected
// mode is nonzero, so a missing file fails the check.
mode_t modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each name becomes a regular 0644 file declaring 1000 bytes with its flag left false, so three
// names declare 3000 bytes in all.
std::vector<ArchiveEntry> archiveOf (std::initializer_list<const char*> names)
{
    std::vector<ArchiveEntry> entries;
    for (const auto* name : names)
        entries.push_back ({ name, false, unixFile (0644), 1000 });
    return entries;
}

// Only the last entry's declared size changes; the three-entry shipped archive then declares 2000
// plus that size.
std::vector<ArchiveEntry> sized (std::vector<ArchiveEntry> entries, juce::int64 lastSize)
{
    entries.back().size = lastSize;
    return entries;
}
} // namespace

TEST (SelfUpdateArchive, OnlyAnInstallerFirstAndNothingOutsideIsStarted)
{
    // A link already in the folder, to a folder beside it: names through it land outside.
    TempFolder home;
    // Downloads is the destination, with the outside folders beside it under home.
    const auto folder = home / "Downloads";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE ((home / "outside").createDirectory());
    // createSymbolicLink is called on the target, so this makes Downloads/docs a link to the
    // outside folder.
    ASSERT_TRUE ((home / "outside").createSymbolicLink (folder.getChildFile ("docs"), true));
    // Downloads/TyvoFirmware.cat points at outside/x, which does not exist, so an entry of that
    // name would write through the link.
    ASSERT_TRUE ((home / "outside/x").createSymbolicLink (folder.getChildFile ("TyvoFirmware.cat"), true));

    // A link to a sibling folder whose name starts with the folder's own.
    ASSERT_TRUE ((home / "Downloads-outside").createDirectory());
    // Downloads/docs2 leads to Downloads-outside, whose path begins with the Downloads path as
    // text, so a plain prefix comparison of paths would take it for inside.
    ASSERT_TRUE ((home / "Downloads-outside").createSymbolicLink (folder.getChildFile ("docs2"), true));

    auto withLink = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.exe" });
    auto encrypted = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.exe" });
    encrypted[1].encrypted = true;

    // Names at and past each bound: a part's bytes, the whole name's bytes and its depth.
    const auto part = [] (int bytes) { return juce::String::repeatedString ("p", bytes); };
    // parts(n) has n parts, n - 1 of them "a" and the last "z"; parts(16) is 31 bytes.
    const auto parts = [] (int count) { return juce::String::repeatedString ("a/", count - 1) + "z"; };
    // Five 200-byte parts, one of 19 bytes and five slashes make exactly 1024 bytes with no part
    // over 255, so only the whole length is at its bound.
    const auto longest = part (200) + "/" + part (200) + "/" + part (200) + "/" + part (200) + "/" + part (200) + "/" + part (19);
    // The installer comes first with mode 0755, so a case can fail only on the name that follows
    // it.
    const auto withName = [] (const juce::String& name)
    {
        std::vector<ArchiveEntry> entries{ { kInstallerEntryName, false, unixFile (0755), 1000 } };
        entries.push_back ({ name, false, unixFile (0644), 1000 });
        return entries;
    };
    // Long names are shown cut to their first 96 bytes followed by "...". A 256-byte part shows 96
    // "p" and 32,767 parts show 48 "a/", while parts(17), only 33 bytes, is shown whole.
    const auto pastBounds = [] (const juce::String& shown)
    { return "entry [" + shown + "] is named past the bounds of 1024 bytes, 255 per part and 16 parts"; };
    // Pins longest at 1024 bytes, so the two cases built on it sit exactly at and one past the
    // bound.
    ASSERT_EQ (longest.getNumBytesAsUTF8(), 1024u);
    withLink[1].symbolicLink = true;
    auto linkedInstaller = archiveOf ({ "TyvoFirmwareInstall.exe" });
    linkedInstaller[0].symbolicLink = true;
    const auto shipped = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.inf", "TyvoFirmware.exe" });
    const auto bound = juce::String (kMaxUnpackedBytes);

    // An empty problem means accepted. The installer must be the first entry by exact,
    // case-sensitive name, at top level and not a link. Duplicates are found ignoring case, and a
    // folder "bin/" clashes with a file "bin". Declared sizes are summed without wrapping, so
    // 0xffffffff plus 2000 is reported in full.
    const struct
    {
        const char* name;
        std::vector<ArchiveEntry> entries;
        // The declared total may equal the free space or kMaxUnpackedBytes: 3000 declared fits
        // 3000 free but not 2999, and the bound itself passes while one byte more fails.
        juce::int64 freeBytes;
        juce::String problem; // empty: accepted
    } cases[] = {
        { "the shipped form", shipped, plentyFree, "" },
        { "a folder inside", archiveOf ({ "TyvoFirmwareInstall.exe", "bin/", "bin/readme.txt" }), plentyFree, "" },
        { "no entries", {}, plentyFree, "it has no entries" },
        { "another first entry", archiveOf ({ "TyvoFirmware.inf", "TyvoFirmwareInstall.exe" }), plentyFree,
          "its first entry [TyvoFirmware.inf] is not [TyvoFirmwareInstall.exe]" },
        { "the installer in a folder", archiveOf ({ "bin/TyvoFirmwareInstall.exe" }), plentyFree,
          "its first entry [bin/TyvoFirmwareInstall.exe] is not [TyvoFirmwareInstall.exe]" },
        { "the installer under another case", archiveOf ({ "tyvofirmwareinstall.exe" }), plentyFree,
          "its first entry [tyvofirmwareinstall.exe] is not [TyvoFirmwareInstall.exe]" },
        { "an installer that is a link", linkedInstaller, plentyFree,
          "its first entry [TyvoFirmwareInstall.exe] is a link, not a program" },
        { "the home folder", archiveOf ({ "TyvoFirmwareInstall.exe", "~/x" }), plentyFree, "entry [~/x] has a part starting with \"~\"" },
        { "the desktop's autostart", archiveOf ({ "TyvoFirmwareInstall.exe", "~/.config/autostart/x.desktop" }), plentyFree,
          "entry [~/.config/autostart/x.desktop] has a part starting with \"~\"" },
        { "another user's home", archiveOf ({ "TyvoFirmwareInstall.exe", "~root" }), plentyFree,
          "entry [~root] has a part starting with \"~\"" },
        { "an empty name", archiveOf ({ "TyvoFirmwareInstall.exe", "" }), plentyFree, "an entry has no name" },
        { "an empty part", archiveOf ({ "TyvoFirmwareInstall.exe", "bin//x" }), plentyFree, "entry [bin//x] lies outside its folder" },
        { "a dot part", archiveOf ({ "TyvoFirmwareInstall.exe", "./x" }), plentyFree, "entry [./x] lies outside its folder" },
        { "an entry climbing out", archiveOf ({ "TyvoFirmwareInstall.exe", "../TyvoFirmware.exe" }), plentyFree,
          "entry [../TyvoFirmware.exe] lies outside its folder" },
        { "an entry climbing out from a folder", archiveOf ({ "TyvoFirmwareInstall.exe", "a/../../b" }), plentyFree,
          "entry [a/../../b] lies outside its folder" },
        { "an absolute entry", archiveOf ({ "TyvoFirmwareInstall.exe", "/etc/profile.d/x.sh" }), plentyFree,
          "entry [/etc/profile.d/x.sh] lies outside its folder" },
        { "a Windows separator", archiveOf ({ "TyvoFirmwareInstall.exe", "..\\x" }), plentyFree, "entry [..\\x] lies outside its folder" },
        { "a drive", archiveOf ({ "TyvoFirmwareInstall.exe", "C:x" }), plentyFree, "entry [C:x] lies outside its folder" },
        { "through a link already there", archiveOf ({ "TyvoFirmwareInstall.exe", "docs/x" }), plentyFree,
          "entry [docs/x] leads outside its folder" },
        { "onto a link already there", archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.cat" }), plentyFree,
          "entry [TyvoFirmware.cat] leads outside its folder" },
        { "a link", withLink, plentyFree, "entry [TyvoFirmware.exe] is a link" },
        { "the installer twice", archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.inf", "TyvoFirmwareInstall.exe" }), plentyFree,
          "entry [TyvoFirmwareInstall.exe] appears twice" },
        { "one file under two cases", archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.exe", "tyvofirmware.EXE" }), plentyFree,
          "entry [tyvofirmware.EXE] appears twice" },
        { "a folder and a file of one name", archiveOf ({ "TyvoFirmwareInstall.exe", "bin/", "bin" }), plentyFree,
          "entry [bin] appears twice" },
        { "a sibling folder's name starting with the folder's", archiveOf ({ "TyvoFirmwareInstall.exe", "docs2/x" }), plentyFree,
          "entry [docs2/x] leads outside its folder" },
        { "an encrypted entry", encrypted, plentyFree, "entry [TyvoFirmware.exe] is encrypted" },
        { "a part of the longest length", withName (part (255)), plentyFree, "" },
        { "a part one byte longer", withName (part (256)), plentyFree, pastBounds (part (96) + "...") },
        { "a name of the longest length", withName (longest), plentyFree, "" },
        { "a name one byte longer", withName (longest + "q"), plentyFree, pastBounds (part (96) + "...") },
        { "a name of the greatest depth", withName (parts (16)), plentyFree, "" },
        { "a name one part deeper", withName (parts (17)), plentyFree, pastBounds (parts (17)) },
        { "a name of 32,767 parts", withName (parts (32767)), plentyFree, pastBounds (juce::String::repeatedString ("a/", 48) + "...") },
        { "exactly the bound", sized (shipped, kMaxUnpackedBytes - 2000), plentyFree, "" },
        { "past the bound", sized (shipped, kMaxUnpackedBytes - 1999), plentyFree,
          "its entries declare " + juce::String (kMaxUnpackedBytes + 1) + " bytes, more than the " + bound + " allowed" },
        { "a 4 GiB entry", sized (shipped, 0xffffffffLL), plentyFree,
          "its entries declare " + juce::String (0xffffffffLL + 2000) + " bytes, more than the " + bound + " allowed" },
        { "exactly the free space", shipped, 3000, "" },
        { "past the free space", shipped, 2999, "its entries declare 3000 bytes, more than the 2999 free" },
    };
    // The snapshot covers home, so the outside folders are watched too and no case may create
    // outside/x or anything else there.
    const auto before = folderSnapshot (home.file());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case checks against the same Downloads folder and links, so a check that wrote
        // something would also change the cases after it.
        EXPECT_EQ (applicationArchiveProblem (c.entries, folder, c.freeBytes), c.problem);
    }
    EXPECT_EQ (folderSnapshot (home.file()), before) << "a check writes nothing";
}

// The names the framework's reader cannot take, or that would mislead whoever reads them, are
// refused from the stored bytes before it reads them, whether or not the entry is flagged as UTF-8.
// The bytes stand at the end of the name, so that a reader running past it is seen.
TEST (SelfUpdateArchive, NamesThatAreNotPlainTextAreRefusedBeforeTheFrameworkReadsThem)
{
    // Each case overwrites this one archive file with a fresh copy of a template.
    TempFolder folder;
    const auto archive = folder / appVersions::newerArchiveName();
    const juce::String installer (kInstallerEntryName);
    // A template per number of bytes put in: Python's zipfile flags a name as UTF-8 exactly when
    // it is not ASCII.
    const std::map<size_t, juce::String> placeholders{ { 1, "_" },
                                                       { 2, juce::CharPointer_UTF8 ("\xc3\xa9") },
                                                       { 3, juce::CharPointer_UTF8 ("\xe2\x82\xac") } };
    // A zero byte, DEL, C1 controls and bidirectional formatting characters are reported as
    // control characters. Any malformed sequence, including a high byte in a name not flagged as
    // UTF-8, is reported as not UTF-8.
    const juce::String notUtf8 = "is not named in UTF-8 text", control = "has a control character in its name";
    const struct
    {
        const char* name;
        std::string stored;
        // shown is the name as the message prints it, with plain text kept and each refused byte
        // written as \x and two lowercase hexadecimal digits, the zero byte included.
        const char* shown;
        juce::String problem;
    } cases[] = {
        { "a byte that starts no character", "\xff\xfe", "Tyvo\\xff\\xfe", notUtf8 },
        { "a lone continuation byte", "\x80\x80", "Tyvo\\x80\\x80", notUtf8 },
        { "an overlong slash", "\xc0\xaf", "Tyvo\\xc0\\xaf", notUtf8 },
        { "a Latin-1 letter, not flagged", "\xe9", "Tyvo\\xe9", notUtf8 },
        { "an encoded surrogate", "\xed\xa0\x80", "Tyvo\\xed\\xa0\\x80", notUtf8 },
        { "a name ending in a lead byte", "x\xc3", "Tyvox\\xc3", notUtf8 },
        { "a name ending in half a character", "x\xe2\x82", "Tyvox\\xe2\\x82", notUtf8 },
        { "a zero byte", std::string (1, '\0'), "Tyvo\\x00", control },
        { "DEL", "\x7f", "Tyvo\\x7f", control },
        { "a C1 control", "\xc2\x85", "Tyvo\\xc2\\x85", control },
        { "the last C1 control", "\xc2\x9f", "Tyvo\\xc2\\x9f", control },
        { "a right-to-left override", "\xe2\x80\xae", "Tyvo\\xe2\\x80\\xae", control },
        { "a right-to-left isolate", "\xe2\x81\xa7", "Tyvo\\xe2\\x81\\xa7", control },
    };
    // One template per stored length, each holding the installer and one entry named "Tyvo" plus
    // the placeholder.
    std::map<size_t, juce::File> templates;
    std::vector<zips::Archive> made;
    for (const auto& [bytes, placeholder] : placeholders)
    {
        templates[bytes] = folder / ("template" + juce::String ((int) bytes) + ".zip");
        made.push_back ({ templates[bytes], { { installer, "installer" }, { "Tyvo" + placeholder, "x" } } });
    }
    // Builds every template in one call.
    ASSERT_TRUE (zips::pythonZips (made));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Picking the template by the stored length keeps the name's byte count unchanged, so the
        // swap shifts no other byte of the archive.
        const auto size = c.stored.size();
        ASSERT_TRUE (templates.at (size).copyFileTo (archive));
        zips::replaceBytes (archive, ("Tyvo" + placeholders.at (size)).toStdString(), "Tyvo" + c.stored);
        const auto opened = openApplicationArchive (archive);
        EXPECT_EQ (opened.problem, "entry [" + juce::String (c.shown) + "] " + c.problem);
        // A refused archive hands back no open zip.
        EXPECT_EQ (opened.zip, nullptr);
    }

    // The same archives with valid names open with both entries.
    for (const auto& [bytes, placeholder] : placeholders)
    {
        SCOPED_TRACE (placeholder);
        const auto opened = openApplicationArchive (templates[bytes]);
        EXPECT_EQ (opened.problem, "");
        ASSERT_EQ (opened.entries.size(), 2u);
        EXPECT_EQ (opened.entries[1].name, "Tyvo" + placeholder);
        // The second entry's one-byte content "x" gives size 1.
        EXPECT_EQ (opened.entries[1].size, 1);
    }
}

TEST (SelfUpdateArchive, UnpackedFilesKeepTheirRecordedPermissions)
{
    // unpackedFileMode keeps only the nine rwx bits of a regular file's recorded mode. It falls
    // back to 0644 when the high 16 bits hold no regular-file mode, and 0x20 has none at all. The
    // umask is not applied here: 07777 gives 0777.
    const struct
    {
        uint32_t attributes;
        int mode;
    } cases[] = {
        { unixFile (0755), 0755 },
        { unixFile (0644), 0644 },
        { unixFile (04755), 0755 },                  // no set-id bit
        { unixFile (07777), 0777 },                  // nor sticky bit: the umask narrows the rest
        { 0x20, 0644 },                              // a Windows archive: no Unix mode
        { (uint32_t) (S_IFLNK | 0777) << 16, 0644 }, // not a file
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        EXPECT_EQ (unpackedFileMode (c.attributes), c.mode);
    }

    // The archive the project builds, with the stub application in it.
    TempFolder folder;
    // TYVO_BINARY_DIR names the build tree, where the stub application's archive is made.
    auto archive = openApplicationArchive (juce::File (TYVO_BINARY_DIR "/tests/stub-app").getChildFile (appVersions::newerArchiveName()));
    // The archive must pass the same check an update makes before anything is unpacked.
    ASSERT_EQ (applicationArchiveProblem (archive.entries, folder.file(), plentyFree), juce::String());
    // Under umask 022 the recorded 0755 and 0644 land unchanged, so each mode below comes from the
    // archive itself.
    ScopedUmask umask (022);
    ASSERT_EQ (unpackApplicationArchive (archive, folder.file()), "");
    const struct
    {
        const char* name;
        int mode;
    } files[] = {
        { "TyvoFirmwareInstall.exe", 0755 },
        { "TyvoFirmware.inf", 0644 },
        { "TyvoFirmware.cat", 0644 },
        { "TyvoFirmware.exe", 0755 },
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        struct stat info
        {
        };
        ASSERT_EQ (::stat ((folder / f.name).getFullPathName().toRawUTF8(), &info), 0);
        // Only the permission bits are compared, set-id and sticky included.
        EXPECT_EQ ((int) (info.st_mode & 07777), f.mode);
    }
}

// What lands is never more open than the umask allows, nor set-id or sticky, whatever the archive
// recorded.
TEST (SelfUpdateArchive, UnpackedModesAreNarrowedByTheUmask)
{
    // The landed mode is the recorded one without set-id and sticky bits, less the umask. 04777
    // becomes 0777 and then 0755 under 022; 0664 under 027 becomes 0640.
    const struct
    {
        const char* name;
        int recorded;
        mode_t umask;
        int landed;
    } cases[] = {
        { "a set-user-ID, world-writable installer", 04777, 022, 0755 },
        { "a world-writable INF", 0666, 022, 0644 },
        { "a set-group-ID, sticky file", 03775, 022, 0755 },
        { "a stricter umask", 0777, 077, 0700 },
        { "a group umask", 0664, 027, 0640 },
    };
    TempFolder made;
    std::vector<zips::Archive> archives;
    for (const auto& c : cases)
        archives.push_back (
            { made / c.name,
              { { kInstallerEntryName, "installer", false, c.recorded }, { "TyvoFirmware.inf", "inf", false, c.recorded } } });
    ASSERT_TRUE (zips::pythonZips (archives));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh folder per case, so no file from an earlier case is already in place.
        TempFolder folder;
        const auto zip = made / c.name;
        const auto downloads = folder / "Downloads";
        ASSERT_TRUE (downloads.createDirectory());
        const auto archive = openApplicationArchive (zip);
        ASSERT_EQ (applicationArchiveProblem (archive.entries, downloads, plentyFree), "");
        {
            ScopedUmask umask (c.umask);
            ASSERT_EQ (unpackApplicationArchive (archive, downloads), "");
        }
        EXPECT_EQ (modeOf (downloads.getChildFile (kInstallerEntryName)), (mode_t) c.landed);
        EXPECT_EQ (modeOf (downloads.getChildFile ("TyvoFirmware.inf")), (mode_t) c.landed);
    }
}

namespace
{
// Makes a file immutable, which not even the superuser may rename, until the object ends.
struct Immutable
{
    // Setting FS_IMMUTABLE_FL needs privilege and a file system that keeps the flag; without them
    // made stays false and nothing is undone later.
    explicit Immutable (const juce::File& f) : file (f)
    {
        made = setImmutable (true);
    }
    // Clearing the flag again lets the temporary folder delete the file.
    ~Immutable()
    {
        if (made)
            setImmutable (false);
    }
    // Reads the file's flags, changes only the immutable bit and writes them back. Any failing
    // step returns false, and the descriptor is closed whenever it was opened.
    bool setImmutable (bool on) const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        // The comma operator sets the new flags before the second ioctl, which runs only when the
        // open and the first ioctl succeeded.
        const bool done = fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close (fd);
        return done;
    }
    const juce::File file;
    bool made = false;
};
} // namespace

// Files and folders an earlier update left in the destination: the new archive's files replace
// theirs and the rest stays, or, when any step cannot be made, nothing at all changes.
TEST (SelfUpdateArchive, MovesIntoTheFolderAllOrNothing)
{
    TempFolder folder;
    const auto zip = folder / "app.zip";
    // "bin/" is an explicit folder entry, while bin/docs exists only through its file, so the
    // unpack must create that folder itself.
    ASSERT_TRUE (zips::pythonZip (zip, { { kInstallerEntryName, "new installer" },
                                         { "TyvoFirmware.inf", "new inf" },
                                         { "bin/", "" },
                                         { "bin/readme.txt", "new readme" },
                                         { "bin/docs/guide.txt", "new guide" },
                                         { "TyvoFirmware.exe", "new exe" } }));
    const auto archive = openApplicationArchive (zip);
    const auto downloads = folder / "Downloads";

    using Files = std::map<std::string, std::string>;
    // In these maps "folder" marks a directory; any other value is a file's text.
    const Files earlier{ { "TyvoFirmwareInstall.exe", "old installer" },
                         { "TyvoFirmware.exe", "old exe" },
                         { "bin", "folder" },
                         { "bin/readme.txt", "old readme" },
                         { "bin/notes.txt", "the user's notes" } };
    // New files replace old ones at the same path, bin/notes.txt survives because the archive
    // lacks it, and bin/docs is added.
    const Files merged{ { "TyvoFirmwareInstall.exe", "new installer" },
                        { "TyvoFirmware.inf", "new inf" },
                        { "TyvoFirmware.exe", "new exe" },
                        { "bin", "folder" },
                        { "bin/readme.txt", "new readme" },
                        { "bin/notes.txt", "the user's notes" },
                        { "bin/docs", "folder" },
                        { "bin/docs/guide.txt", "new guide" } };
    // A refused unpack must leave the folder exactly as it was, even when the failing move comes
    // after others were made. A folder where a file goes, or a file where a folder goes, is
    // refused with the path named.
    const struct
    {
        const char* name;
        Files before;
        const char* stuck; // a file no step may rename
        juce::String problem;
    } cases[] = {
        { "into an empty folder", {}, nullptr, "" },
        { "over an earlier update's files and folder", earlier, nullptr, "" },
        { "a folder where a file goes",
          { { "TyvoFirmware.exe", "folder" }, { "TyvoFirmware.exe/old", "old" } },
          nullptr,
          "[TyvoFirmware.exe] would replace a folder by a file" },
        { "a file where a folder goes", { { "bin", "an old file" } }, nullptr, "[bin] would replace a file by a folder" },
        { "a file that cannot be replaced, after others moved", earlier, "bin/readme.txt",
          "[bin/readme.txt] could not be moved into place" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty Downloads.
        downloads.deleteRecursively();
        ASSERT_TRUE (downloads.createDirectory());
        // Parents are created before each file, so the order of paths does not matter.
        for (const auto& [path, content] : c.before)
            content == "folder" ? (void) downloads.getChildFile (path).createDirectory()
                                : (void) (downloads.getChildFile (path).getParentDirectory().createDirectory(),
                                          downloads.getChildFile (path).replaceWithText (content));
        // Declared in the loop, the optional clears the flag at the end of each iteration, before
        // the next case deletes the folder.
        std::optional<Immutable> stuck;
        if (c.stuck != nullptr)
        {
            stuck.emplace (downloads.getChildFile (c.stuck));
            // GTEST_SKIP ends the whole test here, and this is the last case, so the others have
            // already run.
            if (! stuck->made)
                GTEST_SKIP() << "the file system cannot make a file immutable";
        }
        // Taken after setup and the immutable flag, so a refused unpack is compared to exactly
        // this state.
        const auto before = folderSnapshot (downloads);

        EXPECT_EQ (unpackApplicationArchive (archive, downloads), c.problem);
        if (c.problem.isEmpty())
        {
            auto expected = merged;
            // notes.txt is one of the user's earlier files, so it is expected only when the case
            // put it there.
            if (c.before.count ("bin/notes.txt") == 0)
                expected.erase ("bin/notes.txt");
            EXPECT_EQ (folderSnapshot (downloads), expected);
        }
        else
            EXPECT_EQ (folderSnapshot (downloads), before);
    }
}
