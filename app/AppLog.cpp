#include "app/AppLog.h"

#include "app/AppInfo.h"
#include "device/ProcessGlobals.h"
#include "platform/paths/SpecialFolders.h"

namespace AppLog
{
juce::File logFile()
{
    return logFolder().getChildFile ("TyvoFirmware.log");
}

juce::String welcomeText()
{
    // The compiler's date of this file ("Sep  1 2025"): only this file changes with it.
    return juce::String (AppInfo::name) + " " + AppInfo::version + " Build date: " + __DATE__;
}

juce::String systemBanner()
{
    using juce::SystemStats;
    juce::String text;
    text << "Operating system: " << SystemStats::getOperatingSystemName()
         << "\nIs 64-bit: " << (SystemStats::isOperatingSystem64Bit() ? "Yes" : "No") << "\nCPU vendor: " << SystemStats::getCpuVendor()
         << "\nCPU speed: " << SystemStats::getCpuSpeedInMegahertz() << "MHz"
         << "\nMemory size: " << SystemStats::getMemorySizeInMegabytes() << "MB"
         << "\nCurrent executable file: " << juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()
         << "\nUser Language: " << SystemStats::getUserLanguage() << "\nUser Region: " << SystemStats::getUserRegion()
         << "\nDisplay Language: " << SystemStats::getDisplayLanguage() << "\n";
    return text;
}

void open()
{
    // The logger creates the Tyvo folder when it is missing; 128 KiB is the framework's default
    // maximum initial size.
    juce::Logger::setCurrentLogger (nullptr);
    g_pFileLogger = std::make_unique<juce::FileLogger> (logFile(), welcomeText());
    juce::Logger::setCurrentLogger (g_pFileLogger.get());
}

void close()
{
    juce::Logger::setCurrentLogger (nullptr);
    g_pFileLogger.reset();
}
} // namespace AppLog
