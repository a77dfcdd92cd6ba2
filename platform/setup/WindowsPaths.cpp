/*
 * Maps Windows paths to Linux paths and back. Drive kLinuxDriveLetter is the Linux root itself.
 * Each other letter is a folder of that name under a root folder, taken from TYVO_WINDOWS_ROOT
 * when it is absolute, else from common application data plus "/tyvo-windows". localPathFor
 * resolves "." and ".." within the drive, and windowsPathFor reverses the mapping.
 * GetCurrentDirectoryA and GetWindowsDirectoryA answer with Windows' buffer-size rules.
 */
#include "platform/setup/WindowsPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths/SpecialFolders.h"
#include "platform/setup/LastError.h"

namespace
{
bool isSeparator (char c)
{
    return c == '\\' || c == '/';
}

// Characters Windows never allows in a file or folder name.
bool isValidName (const std::string& name)
{
    for (const char ch : name)
    {
        const auto c = static_cast<unsigned char> (ch);
        // The c < 0x20 test catches NUL first; strchr would otherwise match the pattern's own
        // terminator.
        if (c < 0x20 || std::strchr ("<>:\"|?*", c) != nullptr)
            return false;
    }
    return true;
}

// Each separator ends a name, so "a\\b" gives "a", "", "b", and a trailing separator adds an empty
// last name. The result always has at least one name.
std::vector<std::string> splitNames (const std::string& text, size_t from)
{
    std::vector<std::string> names;
    std::string current;
    for (size_t i = from; i < text.size(); ++i)
    {
        if (isSeparator (text[i]))
        {
            names.push_back (current);
            current.clear();
        }
        else
            current += text[i];
    }
    names.push_back (current);
    return names;
}

bool isDirectory (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// getcwd reports a resolved path, so the root is resolved too before it is compared as a prefix.
std::string canonicalRoot()
{
    auto root = windowsRootFolder();
    if (root.empty())
        return root;
    char resolved[PATH_MAX];
    if (::realpath (root.c_str(), resolved) != nullptr)
        return resolved;
    return root;
}

// Copies text with its terminator when it fits; see GetCurrentDirectoryA for the result.
DWORD answerPath (const std::string& text, LPSTR buffer, DWORD size)
{
    // For example, "C:\Windows" needs 11 bytes. A buffer of 11 or more gets the text and the call
    // returns 10; a smaller buffer is left untouched and the call returns 11.
    const auto needed = (DWORD) text.size() + 1;
    if (buffer == nullptr || size < needed)
        return needed;
    std::memcpy (buffer, text.c_str(), needed);
    return needed - 1;
}
} // namespace

std::string windowsRootFolder()
{
    std::string root;
    // Only an absolute value is taken; a relative one falls back to application data.
    if (const char* variable = std::getenv ("TYVO_WINDOWS_ROOT"); variable != nullptr && variable[0] == '/')
        root = variable;
    else if (auto data = getSpecialFolderPath (CSIDL_COMMON_APPDATA); data.isNotEmpty())
        root = data.toStdString() + "/tyvo-windows";

    // Trailing slashes are dropped so joins add just one, but "/" itself stays.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::optional<std::string> localPathFor (const std::string& windowsPath)
{
    if (windowsPath.empty())
        return std::nullopt;

    const bool hasDrive = windowsPath.size() >= 2 && std::isalpha ((unsigned char) windowsPath[0]) && windowsPath[1] == ':';
    if (! hasDrive)
    {
        // A drive-less path starting with a separator is refused. Other relative names are only
        // checked and joined with "/", and "." and ".." are kept as written.
        if (isSeparator (windowsPath[0]))
            return std::nullopt;

        std::string relative;
        for (const auto& name : splitNames (windowsPath, 0))
        {
            if (! isValidName (name))
                return std::nullopt;
            if (! relative.empty())
                relative += '/';
            relative += name;
        }
        return relative;
    }

    // "C:" alone and drive-relative forms such as "C:foo" are refused.
    if (windowsPath.size() == 2 || ! isSeparator (windowsPath[2]))
        return std::nullopt;

    std::vector<std::string> names;
    for (const auto& name : splitNames (windowsPath, 3))
    {
        if (name.empty() || name == ".")
            continue;
        // ".." drops the previous name but never climbs above the drive, so "C:\..\x" gives x at
        // the drive's top.
        if (name == "..")
        {
            if (! names.empty())
                names.pop_back();
            continue;
        }
        if (! isValidName (name))
            return std::nullopt;
        names.push_back (name);
    }

    const char drive = (char) std::toupper ((unsigned char) windowsPath[0]);
    std::string local;
    // For example, "d:\Games\x" gives root + "/D/Games/x". An empty root leaves other drives
    // unmappable.
    if (drive != kLinuxDriveLetter)
    {
        const auto root = windowsRootFolder();
        if (root.empty())
            return std::nullopt;
        local = root + "/" + drive;
    }
    for (const auto& name : names)
        local += "/" + name;
    // The Linux drive with no names maps to "/".
    return local.empty() ? std::string ("/") : local;
}

std::optional<std::string> windowsPathFor (const std::string& localPath)
{
    if (localPath.empty() || localPath[0] != '/')
        return std::nullopt;

    char drive = kLinuxDriveLetter;
    std::string rest = localPath;
    const auto root = canonicalRoot();
    // A path under the root whose next name is a single upper-case letter below kLinuxDriveLetter
    // maps back to that drive. For example, root + "/D/Games" gives "D:\Games". Any other path
    // keeps the Linux drive.
    if (! root.empty() && localPath.size() >= root.size() + 2 && localPath.compare (0, root.size(), root) == 0 &&
        localPath[root.size()] == '/')
    {
        const char letter = localPath[root.size() + 1];
        const size_t after = root.size() + 2;
        if (letter >= 'A' && letter < kLinuxDriveLetter && (after == localPath.size() || localPath[after] == '/'))
        {
            drive = letter;
            rest = localPath.substr (after);
        }
    }

    // A backslash in a Linux name has no Windows spelling.
    if (rest.find ('\\') != std::string::npos)
        return std::nullopt;
    // Empty names are skipped, so "//" collapses and a bare drive gives "X:\".
    std::string windows{ drive, ':', '\\' };
    for (const auto& name : splitNames (rest, 0))
    {
        if (name.empty())
            continue;
        if (windows.back() != '\\')
            windows += '\\';
        windows += name;
    }
    return windows;
}

std::string windowsDirectory()
{
    const auto root = windowsRootFolder();
    // The first drive from C upward whose folder holds "Windows" wins; otherwise the answer is
    // "C:\Windows", whether or not it exists.
    for (char drive = 'C'; drive < kLinuxDriveLetter; ++drive)
        if (! root.empty() && isDirectory (root + "/" + drive + "/Windows"))
            return std::string{ drive, ':', '\\' } + "Windows";
    return "C:\\Windows";
}

DWORD GetCurrentDirectoryA (DWORD bufferLength, LPSTR buffer)
{
    std::vector<char> local (PATH_MAX);
    if (::getcwd (local.data(), local.size()) == nullptr)
    {
        SetLastError (win32ErrorFromErrno (errno));
        return 0;
    }
    // A current folder holding a backslash has no Windows path and fails with ERROR_INVALID_NAME.
    const auto windows = windowsPathFor (local.data());
    if (! windows)
    {
        SetLastError (ERROR_INVALID_NAME);
        return 0;
    }
    return answerPath (*windows, buffer, bufferLength);
}

UINT GetWindowsDirectoryA (LPSTR buffer, UINT size)
{
    return answerPath (windowsDirectory(), buffer, size);
}
