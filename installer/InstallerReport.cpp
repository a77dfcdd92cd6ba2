/*
 * Writes every report line to standard output and, once the log folder exists, also appends it to
 * the log file; notes and the exit code go to the log only. Each log write opens the file, appends
 * one line and closes it again when the stream leaves scope, so every line is in the file as soon
 * as it is written.
 */
#include "installer/InstallerReport.h"

#include <cstdarg>
#include <cstdio>

#include "platform/paths/SpecialFolders.h"

namespace
{
std::string formatted (const char* format, va_list arguments)
{
    char text[1024];
    // vsnprintf stops at 1023 characters and still terminates the text, so a longer line is cut
    // short.
    std::vsnprintf (text, sizeof (text), format, arguments);
    return text;
}
} // namespace

InstallerReport::InstallerReport()
{
    // A log that cannot be written leaves the console, which still says everything.
    if (! logFolder().createDirectory())
        return;
    log = logFile();
    // Keeps the log under 128 KiB by dropping its oldest part before this run adds to it.
    juce::FileLogger::trimFileSize (log, 128 * 1024);
    toLog (
        ("\nTyvoFirmware Installer 1.00 Build 1, started " + juce::Time::getCurrentTime().toString (true, true, true, true)).toRawUTF8());
}

InstallerReport::~InstallerReport() = default;

juce::File InstallerReport::logFile()
{
    return logFolder().getChildFile ("TyvoFirmwareInstall.log");
}

void InstallerReport::line (const char* format, ...)
{
    va_list arguments;
    va_start (arguments, format);
    const auto text = formatted (format, arguments);
    va_end (arguments);
    std::fputs (text.c_str(), stdout);
    std::fflush (stdout);
    toLog (text.c_str());
}

void InstallerReport::note (const char* format, ...)
{
    va_list arguments;
    va_start (arguments, format);
    const auto text = formatted (format, arguments);
    va_end (arguments);
    toLog (text.c_str());
}

int InstallerReport::finish (int exitCode)
{
    note ("Exit code %d\n", exitCode);
    return exitCode;
}

void InstallerReport::toLog (const char* text)
{
    if (log == juce::File())
        return;
    auto message = juce::String::fromUTF8 (text);
    // Trailing newlines are dropped because each entry gets exactly one platform newline below;
    // for example, "Exit code 0\n" becomes a single log line.
    while (message.endsWithChar ('\n'))
        message = message.dropLastCharacters (1);
    juce::FileOutputStream out (log, 256);
    out << message << juce::newLine;
}
