// The setup layer's file calls against a Windows root of the test's own: the codes Windows gives
// for a missing file and a missing folder, the copy that must not replace, the copy a full disk
// cuts short, and the files a killed copy leaves beside its target.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/setup/FileApi.h"
#include "platform/setup/LastError.h"
#include "support/FileSizeLimit.h"
#include "support/PlainFiles.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
class FileApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile (folder / "App.exe", "new");
        writeFile (folder / "Old.exe", "old");
    }

    TempFolder temp;
    ScopedEnv rootVariable{ "TYVO_WINDOWS_ROOT", temp.path + "/root" };
    const fs::path folder = fs::path (temp.path) / "root/C/Apps";
};

// The id of a process that has ended.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    return child;
}
} // namespace

TEST_F (FileApiTest, MissingFilesAndFoldersAnswerAsWindowsDoes)
{
    const struct
    {
        const char* name;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        { "delete a missing file", [] { return DeleteFileA ("C:\\Apps\\Missing.exe"); }, ERROR_FILE_NOT_FOUND },
        { "delete in a missing folder", [] { return DeleteFileA ("C:\\Missing\\App.exe"); }, ERROR_PATH_NOT_FOUND },
        { "copy a missing file", [] { return CopyFileA ("C:\\Apps\\Missing.exe", "C:\\Apps\\Copy.exe", 0); }, ERROR_FILE_NOT_FOUND },
        { "copy from a missing folder", [] { return CopyFileA ("C:\\Missing\\App.exe", "C:\\Apps\\Copy.exe", 0); }, ERROR_PATH_NOT_FOUND },
        { "copy into a missing folder", [] { return CopyFileA ("C:\\Apps\\App.exe", "C:\\Missing\\App.exe", 0); }, ERROR_PATH_NOT_FOUND },
        { "move a missing file", [] { return MoveFileExA ("C:\\Apps\\Missing.exe", "C:\\Apps\\Copy.exe", 0); }, ERROR_FILE_NOT_FOUND },
        { "move into a missing folder", [] { return MoveFileExA ("C:\\Apps\\App.exe", "C:\\Missing\\App.exe", 0); }, ERROR_PATH_NOT_FOUND },
        { "copy over an existing file when told not to", [] { return CopyFileA ("C:\\Apps\\App.exe", "C:\\Apps\\Old.exe", 1); },
          ERROR_FILE_EXISTS },
        { "move over an existing file without MOVEFILE_REPLACE_EXISTING",
          [] { return MoveFileExA ("C:\\Apps\\App.exe", "C:\\Apps\\Old.exe", 0); }, ERROR_ALREADY_EXISTS },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetLastError (ERROR_SUCCESS);
        EXPECT_EQ (c.call(), 0);
        EXPECT_EQ (GetLastError(), c.error);
        // Nothing changed: no folder made, no file replaced, nothing left beside them.
        EXPECT_FALSE (fs::exists (fs::path (temp.path) / "root/C/Missing"));
        EXPECT_EQ (namesIn (folder), (std::set<std::string>{ "App.exe", "Old.exe" }));
        EXPECT_EQ (readFile (folder / "Old.exe"), "old");
    }

    EXPECT_EQ (CopyFileA ("C:\\Apps\\App.exe", "C:\\Apps\\Old.exe", 0), 1);
    EXPECT_EQ (readFile (folder / "Old.exe"), "new");
}

TEST_F (FileApiTest, ACopyRemovesWhatAKilledCopyLeftBesideItsTarget)
{
    const auto ended = std::to_string (endedProcess());
    const auto running = std::to_string (::getpid());
    writeFile (folder / ("Old.exe.tyvo-new-" + ended + "-a1B2c3"), "half a co");
    writeFile (folder / ("Old.exe.tyvo-new-" + running + "-d4E5f6"), "a copy in progress");
    writeFile (folder / ("Other.exe.tyvo-new-" + ended + "-a1B2c3"), "another target's");

    EXPECT_EQ (CopyFileA ("C:\\Apps\\App.exe", "C:\\Apps\\Old.exe", 0), 1);
    EXPECT_EQ (namesIn (folder), (std::set<std::string>{ "App.exe", "Old.exe", "Old.exe.tyvo-new-" + running + "-d4E5f6",
                                                         "Other.exe.tyvo-new-" + ended + "-a1B2c3" }));
}

// A copy the disk cannot hold whole fails and leaves no short file: neither over an existing target
// nor as a new one (the installer's kept copy of the application, which is later put back unread).
TEST_F (FileApiTest, ACopyCutShortByAFullDiskLeavesNothingBehind)
{
    const std::string large (256 * 1024, 'a');
    writeFile (folder / "App.exe", large);
    const struct
    {
        const char* name;
        const char* target;
        BOOL failIfExists;
    } cases[] = {
        { "over an existing file", "C:\\Apps\\Old.exe", 0 },
        { "as a new file only", "C:\\Apps\\App.exe.previous", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetLastError (ERROR_SUCCESS);
        {
            const ScopedFileSizeLimit diskFull (64 * 1024);
            EXPECT_EQ (CopyFileA ("C:\\Apps\\App.exe", c.target, c.failIfExists), 0);
        }
        EXPECT_NE (GetLastError(), (DWORD) ERROR_SUCCESS);
        EXPECT_EQ (namesIn (folder), (std::set<std::string>{ "App.exe", "Old.exe" }));
        EXPECT_EQ (readFile (folder / "Old.exe"), "old");
    }
}
