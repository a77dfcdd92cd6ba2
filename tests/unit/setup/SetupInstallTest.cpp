// The setup layer's install of a section, in process, against a Windows root of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/setup/LastError.h"
#include "platform/setup/SetupApi.h"
#include "support/PlainFiles.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// Goes ahead with every step and ends the queue at the first failure or missing source.
UINT abortOnFailure (PVOID, UINT notification, UINT_PTR, UINT_PTR)
{
    switch (notification)
    {
        case SPFILENOTIFY_DELETEERROR:
        case SPFILENOTIFY_RENAMEERROR:
        case SPFILENOTIFY_COPYERROR:
        case SPFILENOTIFY_BACKUPERROR:
        // Aborting on SPFILENOTIFY_NEEDMEDIA is what makes a missing source end the install with
        // ERROR_CANCELLED in the failure test.
        case SPFILENOTIFY_NEEDMEDIA: return FILEOP_ABORT;
        default: return FILEOP_DOIT;
    }
}

// Each test gets a fresh temp folder, and its root subfolder serves as the Windows root. The
// install's target therefore lands under root/C/Program Files/Tyvo inside that folder.
class SetupInstallTest : public ::testing::Test
{
protected:
    // Installs section DefaultInstall of the INF text from the source folder; the last error, or 0.
    DWORD install (const std::string& infText, UINT* openError = nullptr)
    {
        writeFile (source / "Setup.inf", infText);
        // The INF is named through Z: followed by its Linux path. On a parse failure, openError
        // receives the line number and GetLastError gives the code returned.
        HINF inf = SetupOpenInfFileA (windowsName (source / "Setup.inf").c_str(), nullptr, INF_STYLE_WIN4, openError);
        if (inf == INVALID_HANDLE_VALUE)
            return GetLastError();
        const BOOL done = SetupInstallFromInfSectionA (nullptr, inf, "DefaultInstall", SPINST_ALL, HKEY_CURRENT_USER, nullptr,
                                                       SP_COPY_SOURCE_ABSOLUTE, abortOnFailure, nullptr, nullptr, nullptr);
        // The error is read before SetupCloseInfFile, so nothing the close does can change the
        // value returned.
        const DWORD error = done ? 0 : GetLastError();
        SetupCloseInfFile (inf);
        return error;
    }

    static std::string windowsName (const fs::path& linuxPath)
    {
        // For example, /tmp/x/source/Setup.inf becomes Z:\tmp\x\source\Setup.inf.
        auto text = "Z:" + linuxPath.string();
        std::replace (text.begin(), text.end(), '/', '\\');
        return text;
    }

    TempFolder temp;
    ScopedEnv rootVariable{ "TYVO_WINDOWS_ROOT", temp.path + "/root" };
    const fs::path source = fs::path (temp.path) / "source";
    // Where DIRID 16422 with subfolder Tyvo resolves under the root. Refused installs must leave
    // this folder absent.
    const fs::path target = fs::path (temp.path) / "root/C/Program Files/Tyvo";
};

// Builds an INF with an NT signature whose DefaultInstall holds the given directives. By default,
// the [Files] section copies A.exe and B.exe into DIRID 16422, subfolder Tyvo.
std::string infWith (const std::string& installSection, const std::string& destination = "Files = 16422, Tyvo",
                     const std::string& files = "A.exe\nB.exe")
{
    return "[Version]\nSignature = \"$Windows NT$\"\n"
           "[DefaultInstall]\n" +
           installSection +
           "\n"
           "[DestinationDirs]\n" +
           destination +
           "\n"
           "[Files]\n" +
           files + "\n";
}
} // namespace

TEST_F (SetupInstallTest, CopiesReplaceTheirTargetsAndAreExecutable)
{
    writeFile (source / "A.exe", "new A");
    writeFile (source / "B.exe", "new B");
    writeFile (target / "A.exe", "old A");

    EXPECT_EQ (install (infWith ("CopyFiles = Files")), 0u);
    EXPECT_EQ (namesIn (target), (std::set<std::string>{ "A.exe", "B.exe" }));
    EXPECT_EQ (readFile (target / "A.exe"), "new A");
    EXPECT_EQ (readFile (target / "B.exe"), "new B");
    // Sources are written as plain files, yet each copy must come out with the owner execute bit
    // set.
    EXPECT_EQ (fs::status (target / "B.exe").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F (SetupInstallTest, AFailureLeavesEveryTargetAsItWas)
{
    const struct
    {
        const char* name;
        std::function<void (const fs::path& source, const fs::path& target)> fault;
        // The error install must return once this fault is in place.
        DWORD error;
    } cases[] = {
        // B's copy fails before anything is replaced.
        { "a source that is a folder", [] (const fs::path& s, const fs::path&) { fs::create_directories (s / "B.exe"); },
          ERROR_ACCESS_DENIED },
        { "a missing source", [] (const fs::path&, const fs::path&) {}, ERROR_CANCELLED },
        // A is replaced already when B's target turns out to be a folder that cannot be kept aside.
        { "a target that is a folder",
          [] (const fs::path& s, const fs::path& t)
          {
              writeFile (s / "B.exe", "new B");
              fs::create_directories (t / "B.exe" / "inside");
          },
          ERROR_ACCESS_DENIED },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both folders are rebuilt for each case, so nothing one case leaves behind affects the
        // next.
        fs::remove_all (source);
        fs::remove_all (target);
        writeFile (source / "A.exe", "new A");
        writeFile (target / "A.exe", "old A");
        c.fault (source, target);
        // The snapshot is taken after the fault, so a folder placed as B.exe's target is expected
        // to still be there after the failed install.
        const auto before = namesIn (target);

        EXPECT_EQ (install (infWith ("CopyFiles = Files")), c.error);
        EXPECT_EQ (namesIn (target), before);
        // Whether A was replaced before the failure or never reached, it must read "old A" again
        // afterwards.
        EXPECT_EQ (readFile (target / "A.exe"), "old A");
    }
}

TEST_F (SetupInstallTest, RefusesWhatItCannotDoBeforeTouchingAFile)
{
    const struct
    {
        const char* name;
        std::string inf;
        DWORD error;
    } cases[] = {
        { "no signature", "[DefaultInstall]\nCopyFiles = Files\n", ERROR_WRONG_INF_STYLE },
        { "an old signature", "[Version]\nSignature = \"$Windows 3.1$\"\n[DefaultInstall]\n", ERROR_WRONG_INF_STYLE },
        { "another directive", infWith ("CopyFiles = Files\nAddReg = Keys"), ERROR_NOT_SUPPORTED },
        { "a file list", infWith ("CopyFiles = @A.exe"), ERROR_NOT_SUPPORTED },
        { "a missing copy section", infWith ("CopyFiles = Other"), ERROR_SECTION_NOT_FOUND },
        { "no destination", infWith ("CopyFiles = Files", "Elsewhere = 16422"), ERROR_LINE_NOT_FOUND },
        { "another DIRID", infWith ("CopyFiles = Files", "Files = 11"), ERROR_NOT_SUPPORTED },
        { "a DIRID that is no number", infWith ("CopyFiles = Files", "Files = Program Files"), ERROR_INVALID_DATA },
        { "a folder climbing out", infWith ("CopyFiles = Files", "Files = 16422, Tyvo\\..\\.."), ERROR_INVALID_NAME },
        { "a target name with a folder", infWith ("CopyFiles = Files", "Files = 16422, Tyvo", "..\\A.exe"), ERROR_INVALID_NAME },
        { "a source name with a folder", infWith ("CopyFiles = Files", "Files = 16422, Tyvo", "A.exe, ..\\..\\A.exe"), ERROR_INVALID_NAME },
        { "copy flags", infWith ("CopyFiles = Files", "Files = 16422, Tyvo", "A.exe,,,2"), ERROR_NOT_SUPPORTED },
    };
    // Both sources exist, so each case can fail only because of its INF text.
    writeFile (source / "A.exe", "new A");
    writeFile (source / "B.exe", "new B");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (install (c.inf), c.error);
        // Every refusal comes before the target folder is even created.
        EXPECT_FALSE (fs::exists (target));
    }

    UINT line = 0;
    // The open fails on the unclosed header, and the reported line counts the blank third line, so
    // it is 4.
    EXPECT_EQ (install ("[Version]\nSignature = \"$Windows NT$\"\n\n[Broken\n", &line), ERROR_BAD_SECTION_NAME_LINE);
    EXPECT_EQ (line, 4u);
}
