/*
 * Checks the mapping between Windows path names and local paths. Drive letters become folders
 * under a root named by TYVO_WINDOWS_ROOT, drive Z: is the Linux file system itself, and names
 * with no drive letter only have their separators changed. The reverse mapping is checked to give
 * back each local path it names. The folder queries are checked to answer like the Win32 calls,
 * reporting the size they need when a buffer is too short. Each test gets a fresh temporary folder
 * with the root variable pointing inside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/setup/WindowsPaths.h"
#include "support/TempFolder.h"

namespace
{
class WindowsPathsTest : public ::testing::Test
{
protected:
    TempFolder temp;
    // Members start in declaration order, so the temporary folder exists before the variable is
    // pointed at a root inside it.
    ScopedEnv rootVariable{ "TYVO_WINDOWS_ROOT", temp.path + "/root" };
    const std::string root = temp.path + "/root";
};
} // namespace

TEST_F (WindowsPathsTest, WindowsPathsMapUnderTheRoot)
{
    // A lowercase drive letter names the uppercase folder, and empty and "." segments and trailing
    // separators are dropped. A name gets no local path if it is empty, drive-relative, rooted
    // without a drive or a share name, or if it holds ':' or '?' after its drive.
    const struct
    {
        std::string windows;
        std::optional<std::string> local;
    } cases[] = {
        { "C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe", root + "/C/Program Files/Tyvo Sound Works/TyvoFirmware.exe" },
        { "d:/Windows", root + "/D/Windows" },
        { "C:\\", root + "/C" },
        { "C:\\a\\\\.\\b\\", root + "/C/a/b" },
        { "C:\\a\\..\\..\\..\\etc\\passwd", root + "/C/etc/passwd" }, // ".." stops at the drive
        { "Z:\\tmp\\dl\\TyvoFirmware.inf", "/tmp/dl/TyvoFirmware.inf" },
        { "Z:\\", "/" },
        { "TyvoFirmware.exe", "TyvoFirmware.exe" },
        { "sub\\TyvoFirmware.exe", "sub/TyvoFirmware.exe" },
        { "C:relative", std::nullopt },
        { "C:", std::nullopt },
        { "\\rooted\\without\\drive", std::nullopt },
        { "\\\\server\\share\\file", std::nullopt },
        { "C:\\a:b", std::nullopt },
        { "C:\\what?", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windows);
        EXPECT_EQ (localPathFor (c.windows), c.local);
    }
}

TEST_F (WindowsPathsTest, LinuxPathsGetWindowsNames)
{
    std::filesystem::create_directories (root);
    // What is not in a drive folder is named through drive Z:, the Linux file system.
    auto onDriveZ = [] (std::string path)
    {
        // For example "/tmp/x" becomes "Z:\tmp\x".
        std::replace (path.begin(), path.end(), '/', '\\');
        return "Z:" + path;
    };
    const struct
    {
        std::string local;
        std::optional<std::string> windows;
    } cases[] = {
        { root + "/C/Program Files/x.exe", "C:\\Program Files\\x.exe" },
        { root + "/D", "D:\\" },
        { root + "/Z/inside", onDriveZ (root + "/Z/inside") },
        { root + "/CC/x", onDriveZ (root + "/CC/x") },
        { root + "/c/x", onDriveZ (root + "/c/x") },
        { root + "/registry.txt", onDriveZ (root + "/registry.txt") },
        { "/home/ann/Downloads", "Z:\\home\\ann\\Downloads" },
        { "/", "Z:\\" },
        { "/tmp/back\\slash", std::nullopt },
        { "relative/path", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.local);
        EXPECT_EQ (windowsPathFor (c.local), c.windows);
        // Every name given must map back to the same local path, so both directions are checked as
        // a round trip.
        if (c.windows)
        {
            EXPECT_EQ (localPathFor (*c.windows), c.local);
        }
    }
}

TEST_F (WindowsPathsTest, FolderQueriesAnswerWithTheSizeTheyNeed)
{
    EXPECT_EQ (windowsDirectory(), "C:\\Windows");
    std::filesystem::create_directories (root + "/E/Windows");
    std::filesystem::create_directories (root + "/F/Windows");
    EXPECT_EQ (windowsDirectory(), "E:\\Windows");

    char buffer[11] = "unchanged";
    // With a buffer one byte too small, the call returns the size needed including the terminator
    // and leaves the buffer as it was. Given room, it returns the length without the terminator.
    EXPECT_EQ (GetWindowsDirectoryA (buffer, 10), 11u); // "E:\Windows" and its terminator
    EXPECT_STREQ (buffer, "unchanged");
    EXPECT_EQ (GetWindowsDirectoryA (buffer, 11), 10u);
    EXPECT_STREQ (buffer, "E:\\Windows");

    const auto here = std::filesystem::current_path();
    std::filesystem::create_directories (root + "/C/Work Folder");
    std::filesystem::current_path (root + "/C/Work Folder");
    char current[MAX_PATH];
    const auto length = GetCurrentDirectoryA (MAX_PATH, current);
    // The process folder is put back before the checks run, so later tests start where they were.
    std::filesystem::current_path (here);
    EXPECT_EQ (length, 14u);
    EXPECT_STREQ (current, "C:\\Work Folder");
}
