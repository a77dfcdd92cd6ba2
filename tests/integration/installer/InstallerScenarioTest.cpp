// The installer program run as the application starts it: from the folder an application archive
// was unpacked into, against a Windows root of the test's own. Each row sets up the files, the
// registry and a fault, and checks what the installer printed, its exit code, what is installed,
// what is left in its folder, what it started and its log. An interrupted row first runs the
// installer until it is killed at a file step (a preloaded library sends it SIGKILL there), checks
// that a whole version is installed, and then checks the second run as above. The rows are grouped
// by outcome, each row naming only how it differs from its group's usual case.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PlainFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string kInstaller = TYVO_BINARY_DIR "/installer/TyvoFirmwareInstaller";
const std::string kStubApplication = TYVO_BINARY_DIR "/tests/tyvo_stub_app";
const std::string kShippedInf = TYVO_SOURCE_DIR "/installer/TyvoFirmware.inf";
const std::string kOldVersion = "the version installed before\n";
const std::string kDefaultInstallFolder = "C/Program Files/Tyvo Sound Works";

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in (text);
    for (std::string line; std::getline (in, line);)
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
    }
    return lines;
}

// The Windows name of a Linux folder outside the root: drive Z: is the Linux file system.
std::string onDriveZ (const fs::path& folder)
{
    auto text = "Z:" + folder.string();
    std::replace (text.begin(), text.end(), '/', '\\');
    return text;
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find (from, at)) != std::string::npos; at += to.size())
        text.replace (at, from.size(), to);
    return text;
}

std::string registryWith (const std::string& values)
{
    return "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n" + values + "\n";
}

enum class Application
{
    stub,   // the stub application, which records its start
    folder, // a folder where the file should be: copying it fails
    missing,
    notAProgram, // executable text the system cannot start
};

enum class OldVersion
{
    none,
    executable,
    notExecutable,
};

enum class Installed
{
    nothing,
    newVersion,
    oldVersion,
};

const std::string kProgramFiles = "ProgramFilesDir = sz:C:\\Program Files";
const std::vector<std::string> kInstalledAndStarted{ "Installing TyvoFirmware.exe...", "Launching TyvoFirmware.exe..." };
const std::string kRestored = "Previous version restored [C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe]";
const std::vector<std::string> kRestoredInstalledAndStarted{ "Installing TyvoFirmware.exe...", kRestored, "Launching TyvoFirmware.exe..." };
constexpr size_t kMaxPath = 260;

// One row. installs() and fails() give the two usual outcomes; the setters state how a row differs.
struct Scenario
{
    const char* name;
    // Set-up.
    std::string registry = registryWith (kProgramFiles); // registry.txt; empty: none
    char windowsDrive = 0;                               // the drive whose folder holds "Windows"; 0: none
    bool inf = true;
    std::pair<std::string, std::string> infChange{}; // replaced in the shipped INF
    Application application = Application::stub;
    OldVersion oldVersion = OldVersion::executable; // at the expected install folder
    std::string currentSubfolder{};                 // below the unpacking folder, for long paths
    // Outcome. "{cwd}" in a line stands for the installer's folder as Windows names it.
    std::vector<std::string> console = kInstalledAndStarted;
    int exitCode = 0;
    std::string installFolder = kDefaultInstallFolder; // below the root
    Installed installed = Installed::newVersion;
    bool started = true;
    bool archiveFilesLeft = false;
    // Interrupted runs: the step of the first run's kill ("<call> <before|after> <name pattern>").
    std::string killAt{};
    Installed afterKill = Installed::oldVersion;
    bool startedBeforeKill = false;
    // Long paths: the current folder sized so that its longest path fills MAX_PATH exactly.
    bool exactFit = false;
    std::string absentBelowRoot{}; // no file or folder here afterwards (a stray copy)

    Scenario& registryValue (const std::string& value)
    {
        registry = registryWith (value);
        return *this;
    }
    Scenario& withoutRegistry()
    {
        registry.clear();
        return *this;
    }
    Scenario& windowsOn (char drive)
    {
        windowsDrive = drive;
        return *this;
    }
    Scenario& withoutInf()
    {
        inf = false;
        return *this;
    }
    Scenario& infChanged (const std::string& from, const std::string& to)
    {
        infChange = { from, to };
        return *this;
    }
    Scenario& with (Application a)
    {
        application = a;
        return *this;
    }
    Scenario& with (OldVersion v)
    {
        oldVersion = v;
        return *this;
    }
    Scenario& runFrom (const std::string& subfolder)
    {
        currentSubfolder = subfolder;
        return *this;
    }
    Scenario& fillingThePathBuffer()
    {
        exactFit = true;
        return *this;
    }
    Scenario& printing (const std::vector<std::string>& lines)
    {
        console = lines;
        return *this;
    }
    Scenario& installingTo (const std::string& folder)
    {
        installFolder = folder;
        return *this;
    }
    Scenario& leavingNothingInstalled()
    {
        installed = Installed::nothing;
        return *this;
    }
    Scenario& leavingNothingAt (const std::string& belowRoot)
    {
        absentBelowRoot = belowRoot;
        return *this;
    }
    Scenario& killedAt (const std::string& step, Installed installedThen, bool startedThen = false)
    {
        killAt = step;
        afterKill = installedThen;
        startedBeforeKill = startedThen;
        return *this;
    }
};

// The new version is installed and started, and the archive's files are gone.
Scenario installs (const char* name)
{
    return Scenario{ name };
}

// The installed version stays, nothing is started, and the archive's files are left.
Scenario fails (const char* name, int exitCode, const std::vector<std::string>& console)
{
    Scenario s{ name };
    s.console = console;
    s.exitCode = exitCode;
    s.installed = Installed::oldVersion;
    s.started = false;
    s.archiveFilesLeft = true;
    return s;
}
} // namespace

// Waits, within a bound, for the started stub to write its marker.
static bool markerWritten (const fs::path& marker)
{
    for (int i = 0; i < 250 && ! fs::exists (marker); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return fs::exists (marker);
}

// Sets up one row, runs the installer (twice for an interrupted row) and checks the outcome.
static void runScenario (const Scenario& s)
{
    TempFolder temp;
    const fs::path base = temp.path;
    const fs::path root = base / "root";
    const fs::path home = base / "home";
    const fs::path marker = base / "started";
    auto currentSubfolder = s.currentSubfolder;
    if (s.exactFit)
        currentSubfolder =
            std::string (kMaxPath - 1 - (onDriveZ (base / "dl").size() + std::string ("\\TyvoFirmwareInstall.exe").size() + 1), 'x');
    const fs::path current = currentSubfolder.empty() ? base / "dl" : base / "dl" / currentSubfolder;
    if (s.exactFit)
    {
        ASSERT_EQ (onDriveZ (current / "TyvoFirmwareInstall.exe").size(), kMaxPath - 1);
    }
    fs::create_directories (root);
    fs::create_directories (current);

    if (! s.registry.empty())
        writeFile (root / "registry.txt", s.registry);
    if (s.windowsDrive != 0)
        fs::create_directories (root / std::string (1, s.windowsDrive) / "Windows");

    auto inf = readFile (kShippedInf);
    ASSERT_FALSE (inf.empty());
    if (! s.infChange.first.empty())
    {
        ASSERT_NE (inf.find (s.infChange.first), std::string::npos);
        inf = replaced (inf, s.infChange.first, s.infChange.second);
    }
    if (s.inf)
        writeFile (current / "TyvoFirmware.inf", inf);
    writeFile (current / "TyvoFirmware.cat", "catalog\n");
    fs::copy_file (kInstaller, current / "TyvoFirmwareInstall.exe");
    if (s.application == Application::stub)
        fs::copy_file (kStubApplication, current / "TyvoFirmware.exe");
    else if (s.application == Application::folder)
        fs::create_directories (current / "TyvoFirmware.exe");
    else if (s.application == Application::notAProgram)
        writeFile (current / "TyvoFirmware.exe", "not a program\n", fs::perms (0755));
    const auto newVersion = fs::is_regular_file (current / "TyvoFirmware.exe") ? readFile (current / "TyvoFirmware.exe") : std::string();
    auto versionOf = [&] (const fs::path& file) -> std::string
    {
        const auto content = readFile (file);
        return content == kOldVersion ? "old" : content == newVersion ? "new" : "other (" + std::to_string (content.size()) + " bytes)";
    };

    const fs::path installFolder = root / s.installFolder;
    if (s.oldVersion != OldVersion::none)
        writeFile (root / kDefaultInstallFolder / "TyvoFirmware.exe", kOldVersion,
                   fs::perms (s.oldVersion == OldVersion::executable ? 0755 : 0644));
    const auto before = namesIn (current);
    const auto installedFile = installFolder / "TyvoFirmware.exe";

    std::map<std::string, std::optional<std::string>> environment{ { "TYVO_WINDOWS_ROOT", root.string() },
                                                                   { "HOME", home.string() },
                                                                   { "XDG_CONFIG_HOME", std::nullopt },
                                                                   { "XDG_DATA_HOME", std::nullopt },
                                                                   { "TYVO_STUB_MARKER", marker.string() } };
    if (! s.killAt.empty())
    {
        auto killed = environment;
        killed["LD_PRELOAD"] = TYVO_KILL_AT_STEP;
        killed["TYVO_KILL_AT"] = s.killAt;
        const auto firstRun =
            runProgram ((current / "TyvoFirmwareInstall.exe").string(), current.string(), killed, std::chrono::seconds (20));
        ASSERT_TRUE (firstRun.started);
        ASSERT_FALSE (firstRun.timedOut);
        ASSERT_EQ (firstRun.signal, SIGKILL) << "not killed at [" << s.killAt << "]:\n" << firstRun.output;
        // A whole version is installed, and executable.
        ASSERT_TRUE (fs::is_regular_file (installedFile));
        EXPECT_EQ (versionOf (installedFile), s.afterKill == Installed::newVersion ? "new" : "old");
        EXPECT_NE (fs::status (installedFile).permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ (namesIn (current), before);
        if (s.startedBeforeKill)
        {
            EXPECT_TRUE (markerWritten (marker));
        }
        fs::remove (marker);
    }

    const auto run = runProgram ((current / "TyvoFirmwareInstall.exe").string(), current.string(), environment, std::chrono::seconds (20));
    ASSERT_TRUE (run.started);
    ASSERT_FALSE (run.timedOut);

    std::vector<std::string> expectedConsole;
    for (const auto& line : s.console)
        expectedConsole.push_back (replaced (line, "{cwd}", onDriveZ (current)));
    EXPECT_EQ (linesOf (run.output), expectedConsole);
    EXPECT_EQ (run.exitCode, s.exitCode);

    // Nothing but the application: no copy in progress, no old version kept behind.
    if (s.installed == Installed::nothing)
        EXPECT_FALSE (fs::exists (installedFile));
    else
    {
        EXPECT_EQ (namesIn (installFolder), std::set<std::string>{ "TyvoFirmware.exe" });
        EXPECT_EQ (versionOf (installedFile), s.installed == Installed::newVersion ? "new" : "old");
        if (s.installed == Installed::newVersion)
        {
            EXPECT_NE (fs::status (installedFile).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
    }
    if (! s.absentBelowRoot.empty())
    {
        EXPECT_FALSE (fs::exists (root / s.absentBelowRoot));
    }

    // The installer's own file goes at once (Linux lets a running program's file go).
    EXPECT_EQ (namesIn (current), s.archiveFilesLeft ? before : std::set<std::string>{});

    const auto log = linesOf (readFile (home / ".config/Tyvo/TyvoFirmwareInstall.log"));
    ASSERT_FALSE (log.empty());
    if (s.started)
    {
        ASSERT_TRUE (markerWritten (marker));
        const auto lines = linesOf (readFile (marker));
        ASSERT_GE (lines.size(), 2u);
        EXPECT_EQ (lines[0], "folder=" + installFolder.string());
        EXPECT_EQ (lines[1], "arguments=0");
    }
    else
    {
        // The installer has ended: a launch it did not log, or logged as failed, left no
        // process behind that could still write the marker.
        const auto launch = std::find (log.begin(), log.end(), "Launching TyvoFirmware.exe...");
        EXPECT_TRUE (launch == log.end() || (launch + 1 != log.end() && (launch + 1)->rfind ("ShellExecuteEx Failed", 0) == 0))
            << "the new version was started";
        EXPECT_FALSE (fs::exists (marker));
    }

    EXPECT_EQ (log.back(), "Exit code " + std::to_string (s.exitCode));
    for (const auto& line : expectedConsole)
        EXPECT_TRUE (std::find (log.begin(), log.end(), line) != log.end()) << "not logged: " << line;
}

// One trace per row, so that a failure names its row.
static void runScenarios (const std::vector<Scenario>& rows)
{
    for (const auto& s : rows)
    {
        SCOPED_TRACE (s.name);
        runScenario (s);
    }
}

TEST (InstallerScenarios, InstallsAndStartsTheNewVersion)
{
    // "C:\<folder>\Tyvo Sound Works\TyvoFirmware.exe.previous" with its terminator fills MAX_PATH.
    const std::string exactFitFolder (kMaxPath - 1 - (std::string ("C:\\") + "\\Tyvo Sound Works" + "\\TyvoFirmware.exe.previous").size(),
                                      'f');
    runScenarios ({
        installs ("happy path: the old version is replaced and the new one started"),
        installs ("a fresh install").with (OldVersion::none),
        installs ("the registry names another Program Files folder, which the INF follows")
            .registryValue ("ProgramFilesDir = sz:E:\\Apps")
            .with (OldVersion::none)
            .installingTo ("E/Apps/Tyvo Sound Works"),
        installs ("a stored text without its terminator is read within its size")
            .registryValue ("ProgramFilesDir = hex(1):45,3a,5c,41,70,70,73")
            .with (OldVersion::none)
            .installingTo ("E/Apps/Tyvo Sound Works"),
        installs ("no key: Program Files on drive C").withoutRegistry(),
        installs ("no value, Windows on D: Program Files on drive D")
            .registryValue ("CommonFilesDir = sz:C:\\Common")
            .windowsOn ('D')
            .with (OldVersion::none)
            .installingTo ("D/Program Files/Tyvo Sound Works"),
        installs ("a value of another type counts as none").registryValue ("ProgramFilesDir = dword:7").with (OldVersion::none),
        installs ("the longest path fills the buffer exactly").fillingThePathBuffer(),
        installs ("the install folder's longest path fills the buffer exactly")
            .registryValue ("ProgramFilesDir = sz:C:\\" + exactFitFolder)
            .with (OldVersion::none)
            .installingTo ("C/" + exactFitFolder + "/Tyvo Sound Works"),
    });
}

TEST (InstallerScenarios, AFaultLeavesTheInstalledVersion)
{
    runScenarios ({
        fails ("no INF: the installed application stays", 4,
               { "Installing TyvoFirmware.exe...", "SetupOpenInfFile Failed 00000002", "RunInf Failed 00000002" })
            .withoutInf(),
        fails ("bad INF syntax", 4, { "Installing TyvoFirmware.exe...", "SetupOpenInfFile Failed e0000003", "RunInf Failed e0000003" })
            .infChanged ("CopyFiles = TyvoFirmware.Files", "CopyFiles = \"TyvoFirmware.Files"),
        fails ("the section is missing", 5,
               { "Installing TyvoFirmware.exe...", "SetupInstallFromInfSection Failed e0000101", "RunInf Failed e0000101" })
            .infChanged ("[DefaultInstall]", "[OtherInstall]"),
        fails ("a copy error ends the section and the old version stays", 5,
               { "Installing TyvoFirmware.exe...", "SetupInstallFromInfSection Failed 00000005",
                 "Copy failed [C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe] 00000005", "RunInf Failed 00000005" })
            .with (Application::folder),
        fails ("a missing source is looked for a few times, then the section fails", 5,
               { "Installing TyvoFirmware.exe...", "SetupInstallFromInfSection Failed 000004c7",
                 "Source file missing [{cwd}\\TyvoFirmware.exe] 00000002", "RunInf Failed 000004c7" })
            .with (Application::missing),
        fails ("the INF installs elsewhere and the file at the install path is not executable", 6,
               { "Installing TyvoFirmware.exe...",
                 "Installed application is not executable [C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe]" })
            .infChanged ("16422, %InstallFolder%", "16422, Elsewhere")
            .with (OldVersion::notExecutable),
        fails ("the INF installs elsewhere: the old version is not started in its place", 6,
               { "Installing TyvoFirmware.exe...",
                 "Installed application is not the new version [C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe]" })
            .infChanged ("16422, %InstallFolder%", "16422, Elsewhere"),
        fails ("the new version cannot be started: the old one is put back", 7,
               { "Installing TyvoFirmware.exe...", "Launching TyvoFirmware.exe...", "ShellExecuteEx Failed 000000c1" })
            .with (Application::notAProgram),
    });
}

TEST (InstallerScenarios, APathTooLongStopsTheRun)
{
    const std::string longName (225, 'a');
    const std::string tooLongFolder (248, 'p');
    std::string beyondTheBuffer = "C:";
    while (beyondTheBuffer.size() < kMaxPath + 40)
        beyondTheBuffer += "\\long";
    // Stored as bytes, without the terminator a text value would carry.
    std::string fillingTheBuffer = "hex(1):43,3a,5c";
    while (fillingTheBuffer.size() < std::string ("hex(1):").size() + 3 * kMaxPath - 1)
        fillingTheBuffer += ",70";
    runScenarios ({
        fails ("a file name does not fit after the current folder", 3,
               { "Installing TyvoFirmware.exe...", "Path too long [{cwd}\\TyvoFirmware.inf]" })
            .runFrom (longName),
        fails ("the current folder does not fit", 1, { "Installing TyvoFirmware.exe...", "GetCurrentDirectory Failed 000000ce" })
            .runFrom (longName + "/" + longName),
        fails ("the install folder does not fit", 3,
               { "Installing TyvoFirmware.exe...", "Path too long [C:\\" + tooLongFolder + "\\Tyvo Sound Works]" })
            .registryValue ("ProgramFilesDir = sz:C:\\" + tooLongFolder)
            .with (OldVersion::none)
            .leavingNothingInstalled(),
        fails ("a ProgramFilesDir longer than the buffer: nothing is installed, there or anywhere else", 3,
               { "Installing TyvoFirmware.exe...", "Path too long [ProgramFilesDir]" })
            .registryValue ("ProgramFilesDir = sz:" + beyondTheBuffer)
            .leavingNothingAt ("C/long"),
        fails ("a ProgramFilesDir that fills the buffer without a terminator does not fit", 3,
               { "Installing TyvoFirmware.exe...", "Path too long [ProgramFilesDir]" })
            .registryValue ("ProgramFilesDir = " + fillingTheBuffer),
    });
}

// The first run is killed at a file step; the second completes the install or puts the version
// before back.
TEST (InstallerScenarios, TheRunAfterAKillEndsWithAWholeVersion)
{
    runScenarios ({
        installs ("killed while keeping the old version aside: the run after starts afresh")
            .killedAt ("fsync before TyvoFirmware.exe.previous.tyvo-new-*", Installed::oldVersion),
        installs ("killed once the old version is kept aside")
            .killedAt ("link after TyvoFirmware.exe.previous", Installed::oldVersion)
            .printing (kRestoredInstalledAndStarted),
        installs ("killed while copying the new version")
            .killedAt ("fsync before TyvoFirmware.exe.tyvo-new-*", Installed::oldVersion)
            .printing (kRestoredInstalledAndStarted),
        installs ("killed once the section has linked the old version aside")
            .killedAt ("link after TyvoFirmware.exe.tyvo-old-*", Installed::oldVersion)
            .printing (kRestoredInstalledAndStarted),
        installs ("killed once the new version is in place, unchecked")
            .killedAt ("rename after TyvoFirmware.exe", Installed::newVersion)
            .printing (kRestoredInstalledAndStarted),
        installs ("killed once the new version has started")
            .killedAt ("unlink before TyvoFirmware.exe.previous", Installed::newVersion, true)
            .printing (kRestoredInstalledAndStarted),
        fails ("killed once a new version that cannot start is in place: the run after puts back the version before", 7,
               { "Installing TyvoFirmware.exe...", kRestored, "Launching TyvoFirmware.exe...", "ShellExecuteEx Failed 000000c1" })
            .with (Application::notAProgram)
            .killedAt ("rename after TyvoFirmware.exe", Installed::newVersion),
    });
}
