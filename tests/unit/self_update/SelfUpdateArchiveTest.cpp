#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/update/SelfUpdateArchive.h"
#include "support/TempFolder.h"

namespace
{
constexpr uint32_t unixFile (uint32_t permissions)
{
    return ((uint32_t) S_IFREG | permissions) << 16;
}

std::vector<ApplicationArchiveEntry> archiveOf (std::initializer_list<const char*> names)
{
    std::vector<ApplicationArchiveEntry> entries;
    for (const auto* name : names)
        entries.push_back ({ name, false, unixFile (0644) });
    return entries;
}
} // namespace

TEST (SelfUpdateArchive, OnlyAnInstallerFirstAndNothingOutsideIsStarted)
{
    auto withLink = archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.exe" });
    withLink[1].symbolicLink = true;
    auto linkedInstaller = archiveOf ({ "TyvoFirmwareInstall.exe" });
    linkedInstaller[0].symbolicLink = true;

    const struct
    {
        const char* name;
        std::vector<ApplicationArchiveEntry> entries;
        bool accepted;
    } cases[] = {
        { "the shipped form", archiveOf ({ "TyvoFirmwareInstall.exe", "TyvoFirmware.inf", "TyvoFirmware.cat", "TyvoFirmware.exe" }), true },
        { "a folder inside", archiveOf ({ "TyvoFirmwareInstall.exe", "docs/", "docs/readme.txt" }), true },
        { "no entries", {}, false },
        { "another first entry", archiveOf ({ "TyvoFirmware.inf", "TyvoFirmwareInstall.exe" }), false },
        { "the installer in a folder", archiveOf ({ "bin/TyvoFirmwareInstall.exe" }), false },
        { "the installer under another case", archiveOf ({ "tyvofirmwareinstall.exe" }), false },
        { "an entry climbing out", archiveOf ({ "TyvoFirmwareInstall.exe", "../TyvoFirmware.exe" }), false },
        { "an entry climbing out from a folder", archiveOf ({ "TyvoFirmwareInstall.exe", "a/../../b" }), false },
        { "an absolute entry", archiveOf ({ "TyvoFirmwareInstall.exe", "/etc/profile.d/x.sh" }), false },
        { "a Windows separator", archiveOf ({ "TyvoFirmwareInstall.exe", "..\\x" }), false },
        { "a drive", archiveOf ({ "TyvoFirmwareInstall.exe", "C:x" }), false },
        { "a link", withLink, false },
        { "an installer that is a link", linkedInstaller, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (applicationArchiveProblem (c.entries).isEmpty(), c.accepted) << applicationArchiveProblem (c.entries);
    }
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
        { unixFile (04755), 0755 },       // no set-id bit
        { 0x20, 0644 },                   // a Windows archive: no Unix mode
        { (uint32_t) (S_IFLNK | 0777) << 16, 0644 }, // not a file
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        EXPECT_EQ (unpackedFileMode (c.attributes), c.mode);
    }

    // The archive the project builds, with the stub application in it.
    TempFolder folder;
    juce::ZipFile archive (juce::File (TYVO_BINARY_DIR "/tests/stub-app/TyvoFirmware.Win.1.0.8.zip"));
    ASSERT_EQ (applicationArchiveProblem (applicationArchiveEntries (archive)), juce::String());
    ASSERT_TRUE (unpackApplicationArchive (archive, folder.file()));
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
        struct stat info {};
        ASSERT_EQ (::stat ((folder / f.name).getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 07777), f.mode);
    }
}
