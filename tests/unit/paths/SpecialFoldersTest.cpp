/*
 * Tests the special-folder lookup against the environment. HOME and XDG_DATA_HOME are set or
 * removed per case, and folderOf turns each result into a string, or into none when the lookup
 * fails. The cases cover trailing slashes, empty and relative values, falling back to the
 * account's home directory, and a path too long for the buffer.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/catalog/DataFolder.h"
#include "platform/paths/SpecialFolders.h"
#include "support/TempFolder.h"

namespace
{
// Presets path[0] to '?', so a failing lookup can be seen to have set the first character to 0.
std::optional<std::string> folderOf (int csidl, bool create = false)
{
    wchar_t path[MAX_PATH];
    path[0] = L'?';
    if (! SHGetSpecialFolderPathW (nullptr, path, csidl, create))
    {
        EXPECT_EQ (path[0], 0);
        return std::nullopt;
    }
    return juce::String (path).toStdString();
}
} // namespace

TEST (SpecialFolders, FollowTheUserFolders)
{
    const std::string accountHome = getpwuid (getuid())->pw_dir;
    const std::string longPath = "/" + std::string (300, 'x');
    // home and dataHome are the variables, where nullopt removes one. profile and commonAppData
    // are the expected folders: a relative data home is ignored, and a 301-character home gives no
    // folder at all.
    const struct
    {
        std::optional<std::string> home, dataHome;
        std::optional<std::string> profile, commonAppData;
    } cases[] = {
        { "/home/ann", std::nullopt, "/home/ann", "/home/ann/.local/share" },
        { "/home/ann/", "", "/home/ann", "/home/ann/.local/share" },
        { "/home/ann", "/srv/data/", "/home/ann", "/srv/data" },
        { "/home/ann", "relative/data", "/home/ann", "/home/ann/.local/share" },
        { std::nullopt, std::nullopt, accountHome, accountHome + "/.local/share" },
        { "", "/srv/data", accountHome, "/srv/data" },
        { longPath, std::nullopt, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.home.value_or ("(no HOME)") + " " + c.dataHome.value_or ("(no XDG_DATA_HOME)"));
        ScopedEnv home ("HOME", c.home);
        ScopedEnv dataHome ("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ (folderOf (CSIDL_PROFILE), c.profile);
        EXPECT_EQ (folderOf (CSIDL_COMMON_APPDATA), c.commonAppData);
    }
}

TEST (SpecialFolders, RefuseUnknownFolders)
{
    EXPECT_EQ (folderOf (0x0005 /* CSIDL_PERSONAL */), std::nullopt);
}

TEST (SpecialFolders, CreateTheFolderOnlyWhenAsked)
{
    TempFolder temp;
    const auto dataHome = temp / "share";
    ScopedEnv variable ("XDG_DATA_HOME", dataHome.getFullPathName().toStdString());

    EXPECT_EQ (folderOf (CSIDL_COMMON_APPDATA), dataHome.getFullPathName().toStdString());
    EXPECT_FALSE (dataHome.exists());
    EXPECT_EQ (folderOf (CSIDL_COMMON_APPDATA, true), dataHome.getFullPathName().toStdString());
    EXPECT_TRUE (dataHome.isDirectory());
}

TEST (SpecialFolders, PlaceTheDataAndCreateXmlFolders)
{
    ScopedEnv home ("HOME", "/home/ann");
    ScopedEnv dataHome ("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ (dataFolderPath(), "/srv/data/Tyvo/");
    EXPECT_EQ (createXmlFolderPath(), "/home/ann/Tyvo/TyvoFirmware/Firmware/");

    // A 301-character HOME with no data home makes the lookup fail, so the data folder keeps only
    // its own suffix.
    ScopedEnv longHome ("HOME", "/" + std::string (300, 'x'));
    ScopedEnv noDataHome ("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ (dataFolderPath(), "/Tyvo/");
}
