/*
 * Tests ShellExecuteW on Linux. A started program runs in its own folder, and its path never
 * passes through a shell. Failures return the small numbers of 32 or below that the Windows shell
 * uses. The first test runs a stub program that writes a marker file with its folder, argument
 * count and process id. The test waits for that file and then reaps the stub.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/setup/ShellExecute.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TEST (ShellExecute, StartsTheFileInItsOwnFolderWithoutAShell)
{
    TempFolder temp;
    // The space, semicolon and $( ) in this folder name would split the path or run touch if it
    // went through a shell, so the injected file must never appear.
    const fs::path folder = fs::path (temp.path) / "with space; $(touch injected)";
    fs::create_directories (folder);
    const auto program = folder / "TyvoFirmwareInstall.exe";
    fs::copy_file (TYVO_BINARY_DIR "/tests/tyvo_stub_app", program);
    const auto marker = fs::path (temp.path) / "started";
    ScopedEnv markerVariable ("TYVO_STUB_MARKER", marker.string());

    const auto result = (uintptr_t) ShellExecuteW (nullptr, nullptr, program.wstring().c_str(), L"", nullptr, SW_SHOWDEFAULT);
    // As on Windows, a value above 32 means the program was started.
    EXPECT_GT (result, 32u);

    // Polls up to 250 times at 20 ms, which is five seconds, for the stub to write its marker.
    for (int i = 0; i < 250 && ! fs::exists (marker); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    std::ifstream in (marker);
    std::string folderLine, argumentsLine, line, pidLine;
    std::getline (in, folderLine);
    std::getline (in, argumentsLine);
    // The process id is read from the last line of the marker.
    while (std::getline (in, line))
        pidLine = line;
    EXPECT_EQ (folderLine, "folder=" + folder.string());
    EXPECT_EQ (argumentsLine, "arguments=0");
    EXPECT_FALSE (fs::exists (fs::path (temp.path) / "injected"));
    ASSERT_EQ (pidLine.rfind ("pid=", 0), 0u);
    ::waitpid (std::stoi (pidLine.substr (4)), nullptr, 0);
}

TEST (ShellExecute, FailuresAnswerWithTheShellsNumbers)
{
    TempFolder temp;
    const auto plain = temp.write ("plain.exe", "data");
    const auto script = temp.write ("script.exe", "not a program");
    // Executable but not a program, so it fails as a bad format rather than as a missing file or
    // denied access.
    script.setExecutePermission (true);

    const auto program = temp.path + "/" + script.getFileName().toStdString();
    const struct
    {
        std::string file;
        const wchar_t* parameters;
        std::string directory;
        // These are the shell's numbers: 2 file not found, 3 path not found, 5 access denied, 11
        // bad format and 31 for any other failure.
        uintptr_t expected;
    } cases[] = {
        { temp.path + "/missing.exe", L"", "", 2 },
        { temp.path + "/missing/folder.exe", L"", "", 3 },
        { program, L"", temp.path + "/missing", 3 },
        { plain.getFullPathName().toStdString(), L"", "", 5 },
        { program, L"", "", 11 },
        { temp.path + "/missing.exe", L"--option", "", 31 }, // parameters are not passed on
        // Errors whose Windows codes lie above 32 (here ERROR_FILENAME_EXCED_RANGE) are failures too.
        { temp.path + "/" + std::string (300, 'n') + ".exe", L"", "", 31 },
        { program, L"", temp.path + "/" + std::string (300, 'n'), 31 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.substr (0, 80) + " in [" + c.directory.substr (0, 80) + "]");
        const auto result =
            (uintptr_t) ShellExecuteW (nullptr, nullptr, juce::String (c.file).toWideCharPointer(), c.parameters,
                                       c.directory.empty() ? nullptr : juce::String (c.directory).toWideCharPointer(), SW_SHOWDEFAULT);
        EXPECT_EQ (result, c.expected);
    }
}
