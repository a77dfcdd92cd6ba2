#pragma once

// The running application's version and versions either side of it, for tests whose meaning is
// "the version that runs", "a newer one" or "an older one": derived from the project's version, so
// that they hold whatever it is. The newer version is the tests' CMakeLists' (the stub application
// archive is named for it); the others come from the version the build writes.

#include <juce_core/juce_core.h>

#include "app/AppInfo.h"

namespace appVersions
{
inline juce::String running()
{
    return AppInfo::version;
}

// The running version with its last number plus one.
inline juce::String newer()
{
    return TYVO_TEST_NEWER_VERSION;
}

// The application archive of a version, as the download server names it.
inline juce::String archiveName (const juce::String& version)
{
    return "TyvoFirmware.Win." + version + ".zip";
}

inline juce::String newerArchiveName()
{
    return archiveName (newer());
}

// A newer version of two numbers: the running one's minor number plus one.
inline juce::String nextMinor()
{
    const auto parts = juce::StringArray::fromTokens (running(), ".", {});
    return parts[0] + "." + juce::String (parts[1].getIntValue() + 1);
}

// The running version with its last number that is not 0 less one: "2.0.0" gives "1.0.0".
inline juce::String older()
{
    auto parts = juce::StringArray::fromTokens (running(), ".", {});
    for (int i = parts.size(); --i >= 0;)
        if (const auto number = parts[i].getIntValue(); number > 0)
        {
            parts.set (i, juce::String (number - 1));
            return parts.joinIntoString (".");
        }
    jassertfalse; // 0.0.0 has no older version
    return {};
}

// The main window's title.
inline juce::String title()
{
    return juce::String (AppInfo::name) + " " + running();
}
} // namespace appVersions
