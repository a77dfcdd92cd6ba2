#pragma once

// The application's name and version, shared by the application object, the window title and the log.

namespace AppInfo
{
inline constexpr const char* name = "TyvoFirmware";
inline constexpr const char* version = "1.0.7";
} // namespace AppInfo
