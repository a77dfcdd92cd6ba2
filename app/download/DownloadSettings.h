#pragma once

// Where the program downloads from, how long a silent server is waited for, and how requests
// introduce the program.

#include <juce_core/juce_core.h>

struct DownloadSettings
{
    juce::String baseUrl; // the server's firmware folder, with its trailing "/"
    int timeoutMs = 0;    // bound of the connection and of a transfer that receives nothing
};

// The built-in server and a 15 s bound.
const DownloadSettings& downloadSettings();

// For in-process tests, which serve their own loopback address. The program itself offers no way
// to point its downloads elsewhere.
void setDownloadSettings (const DownloadSettings& settings);

// The one extra request header: "User-Agent: " name "/" version " (" operating system ")".
juce::String downloadRequestHeader();

// The user's Downloads folder: $XDG_DOWNLOAD_DIR when absolute, else the profile's "Downloads".
juce::File userDownloadsFolder();
