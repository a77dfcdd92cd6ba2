/*
 * Keeps the process's one download configuration, made on first use, and builds the request header
 * and the path of the Downloads folder.
 */
#include "app/download/DownloadSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppInfo.h"
#include "platform/paths/SpecialFolders.h"

namespace
{
DownloadSettings& settings()
{
    // Made on the first call; setDownloadSettings overwrites this same object, so a reference
    // taken earlier from downloadSettings sees the new values.
    static DownloadSettings current{ TYVO_DOWNLOAD_BASE_URL, 15000 };
    return current;
}
} // namespace

const DownloadSettings& downloadSettings()
{
    return settings();
}

void setDownloadSettings (const DownloadSettings& newSettings)
{
    settings() = newSettings;
}

juce::String downloadRequestHeader()
{
    auto* app = juce::JUCEApplication::getInstance();
    // Without a running application object, as in tests, the built-in name and version are sent
    // instead.
    const auto name = app != nullptr ? app->getApplicationName() : juce::String (AppInfo::name);
    const auto version = app != nullptr ? app->getApplicationVersion() : juce::String (AppInfo::version);
    return "User-Agent: " + name + "/" + version + " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

juce::File userDownloadsFolder()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_DOWNLOAD_DIR", {});
    // An empty or relative value is ignored, and the profile folder is used.
    if (juce::File::isAbsolutePath (configured))
        return juce::File (configured);
    return juce::File (getSpecialFolderPath (CSIDL_PROFILE) + "/Downloads");
}
