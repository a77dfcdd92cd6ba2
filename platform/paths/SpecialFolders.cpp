/*
 * Maps the two known folder ids to paths taken from the environment or the account database,
 * strips trailing slashes, and copies the result into a MAX_PATH wide buffer; the text and Tyvo
 * folder helpers build on that lookup.
 */
#include "platform/paths/SpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::String withoutTrailingSeparators (juce::String folder)
{
    // A lone "/" is kept: "/home/u//" becomes "/home/u", while "/" stays "/".
    while (folder.length() > 1 && folder.endsWithChar ('/'))
        folder = folder.dropLastCharacters (1);
    return folder;
}

juce::String profileFolder()
{
    auto home = environment ("HOME");
    if (home.isNotEmpty())
        return withoutTrailingSeparators (home);

    // No HOME (a service or a bare environment): the account's own entry still names it.
    std::vector<char> buffer (16384);
    passwd entry{};
    passwd* found = nullptr;
    // A fixed 16384-byte buffer for the entry; a failed call or a missing entry leaves the folder
    // empty.
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
        return withoutTrailingSeparators (juce::String::fromUTF8 (found->pw_dir));

    return {};
}

juce::String commonAppDataFolder()
{
    // XDG ignores a relative value, and so do we.
    auto dataHome = environment ("XDG_DATA_HOME");
    if (dataHome.startsWithChar ('/'))
        return withoutTrailingSeparators (dataHome);

    auto profile = profileFolder();
    // Without any home folder this stays empty, and the lookup then fails.
    return profile.isNotEmpty() ? profile + "/.local/share" : juce::String();
}
} // namespace

bool SHGetSpecialFolderPathW (void*, wchar_t* path, int csidl, bool create)
{
    if (path == nullptr)
        return false;
    path[0] = 0;

    juce::String folder;
    if (csidl == CSIDL_COMMON_APPDATA)
        folder = commonAppDataFolder();
    else if (csidl == CSIDL_PROFILE)
        folder = profileFolder();

    // The length is checked against MAX_PATH here so that the copy below fits with its terminator.
    if (folder.isEmpty() || folder.length() >= MAX_PATH)
        return false;

    if (create && ! juce::File (folder).createDirectory())
        return false;

    // The limit given to copyToUTF32 is a byte count, hence the multiplication by sizeof
    // (wchar_t).
    folder.copyToUTF32 (path, MAX_PATH * sizeof (wchar_t));
    return true;
}

juce::String getSpecialFolderPath (int csidl)
{
    wchar_t path[MAX_PATH];
    return SHGetSpecialFolderPathW (nullptr, path, csidl, false) ? juce::String (path) : juce::String();
}

juce::File logFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tyvo");
}

juce::String createXmlFolderPath()
{
    return getSpecialFolderPath (CSIDL_PROFILE) + "/Tyvo/TyvoFirmware/Firmware/";
}
