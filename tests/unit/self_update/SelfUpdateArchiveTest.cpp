#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/update/SelfUpdateArchive.h"
#include "support/FolderSnapshot.h"
#include "support/TempFolder.h"
#include "support/Zips.h"

namespace
{
constexpr uint32_t unixFile (uint32_t permissions)
{
    return ((uint32_t) S_IFREG | permissions) << 16;
}

constexpr juce::int64 plentyFree = juce::int64 (1) << 40;

std::vector<ArchiveEntry> archiveOf (std::initializer_list<const char*> names)
{
    std::vector<ArchiveEntry> entries;
    for (const auto* name : names)
        entries.push_back ({ name, false, unixFile (0644), 1000 });
    return entries;
}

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
    const auto folder = home / "Downloads";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE ((home / "outside").createDirectory());
    ASSERT_TRUE ((home / "outside").createSymbolicLink (folder.getChildFile ("docs"), true));
    ASSERT_TRUE ((home / "outside/x").createSymbolicLink (folder.getChildFile ("TyvoFirmware.cat"), true));

    auto withLink = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.exe" });
    withLink[1].symbolicLink = true;
    auto linkedInstaller = archiveOf ({ "TyvoFirmwareInstall.exe" });
    linkedInstaller[0].symbolicLink = true;
    const auto shipped = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.inf", "TyvoFirmware.exe" });
    const auto bound = juce::String (kMaxUnpackedBytes);

    const struct
    {
        const char* name;
        std::vector<ArchiveEntry> entries;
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
        { "exactly the bound", sized (shipped, kMaxUnpackedBytes - 2000), plentyFree, "" },
        { "past the bound", sized (shipped, kMaxUnpackedBytes - 1999), plentyFree,
          "its entries declare " + juce::String (kMaxUnpackedBytes + 1) + " bytes, more than the " + bound + " allowed" },
        { "a 4 GiB entry", sized (shipped, 0xffffffffLL), plentyFree,
          "its entries declare " + juce::String (0xffffffffLL + 2000) + " bytes, more than the " + bound + " allowed" },
        { "exactly the free space", shipped, 3000, "" },
        { "past the free space", shipped, 2999, "its entries declare 3000 bytes, more than the 2999 free" },
    };
    const auto before = folderSnapshot (home.file());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (applicationArchiveProblem (c.entries, folder, c.freeBytes), c.problem);
    }
    EXPECT_EQ (folderSnapshot (home.file()), before) << "a check writes nothing";
}

// The names the framework's reader cannot take are refused from the stored bytes, before it reads
// them (it would stop at an assertion), whether or not the entry is flagged as UTF-8.
TEST (SelfUpdateArchive, NamesThatAreNotUtf8AreRefusedBeforeTheFrameworkReadsThem)
{
    TempFolder folder;
    const auto archive = folder / "TyvoFirmware.Win.1.0.8.zip";
    const juce::String withAccent = juce::CharPointer_UTF8 ("Tyvo\xc3\xa9.exe");
    const struct
    {
        const char* name;
        const char* stored; // in place of "é" (flagged as UTF-8) or "_" (not flagged)
        const char* shown;
    } cases[] = {
        { "a byte that starts no character", "\xff\xfe", "Tyvo\\xff\\xfe.exe" },
        { "a lone continuation byte", "\x80\x80", "Tyvo\\x80\\x80.exe" },
        { "an overlong slash", "\xc0\xaf", "Tyvo\\xc0\\xaf.exe" },
        { "a Latin-1 letter, not flagged", "\xe9", "Tyvo\\xe9.exe" },
        { "a zero byte", "\x00", "Tyvo\\x00.exe" },
    };
    // Python's zipfile flags a name as UTF-8 exactly when it is not ASCII.
    const auto flaggedTemplate = folder / "flagged.zip";
    const auto plainTemplate = folder / "plain.zip";
    ASSERT_TRUE (zips::pythonZip (flaggedTemplate, { { "TyvoFirmwareInstall.exe", "installer" }, { withAccent, "x" } }));
    ASSERT_TRUE (zips::pythonZip (plainTemplate, { { "TyvoFirmwareInstall.exe", "installer" }, { "Tyvo_.exe", "x" } }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool flagged = std::string (c.stored).size() == 2;
        ASSERT_TRUE ((flagged ? flaggedTemplate : plainTemplate).copyFileTo (archive));
        zips::replaceBytes (archive, flagged ? withAccent.toStdString() : "Tyvo_.exe",
                            std::string ("Tyvo") + std::string (c.stored, flagged ? 2 : 1) + ".exe");
        const auto opened = openArchive (archive.createInputStream());
        EXPECT_EQ (opened.problem, "entry [" + juce::String (c.shown) + "] is not named in UTF-8 text");
        EXPECT_EQ (opened.zip, nullptr);
    }

    // The same archive with a valid name opens with both entries.
    const auto opened = openArchive (flaggedTemplate.createInputStream());
    EXPECT_EQ (opened.problem, "");
    ASSERT_EQ (opened.entries.size(), 2u);
    EXPECT_EQ (opened.entries[1].name, withAccent);
    EXPECT_EQ (opened.entries[1].size, 1);
}

TEST (SelfUpdateArchive, UnpackedFilesKeepTheirRecordedPermissions)
{
    const struct
    {
        uint32_t attributes;
        int mode;
    } cases[] = {
        { unixFile (0755), 0755 },
        { unixFile (0644), 0644 },
        { unixFile (04755), 0755 },                  // no set-id bit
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
    auto archive = openArchive (juce::File (TYVO_BINARY_DIR "/tests/stub-app/TyvoFirmware.Win.1.0.8.zip").createInputStream());
    ASSERT_EQ (applicationArchiveProblem (archive.entries, folder.file(), plentyFree), juce::String());
    ASSERT_TRUE (unpackApplicationArchive (*archive.zip, folder.file()));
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
        EXPECT_EQ ((int) (info.st_mode & 07777), f.mode);
    }
}
