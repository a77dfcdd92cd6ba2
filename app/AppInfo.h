#pragma once

// The application's name and version, shared by the application object, the window title and the log.
// The version is the project's, in CMakeLists.txt; the build writes it into app/AppVersion.h.

#include "app/AppVersion.h"

namespace AppInfo
{
inline constexpr const char* name = "TyvoFirmware";
inline constexpr const char* version = TYVO_APP_VERSION;
} // namespace AppInfo
