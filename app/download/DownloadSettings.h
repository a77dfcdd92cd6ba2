#pragma once

// Where the program downloads from, how long a silent server is waited for, and how requests
// introduce the program.

#include <juce_core/juce_core.h>

struct DownloadSettings
{
    juce::String baseUrl; // the server's firmware folder, with its trailing "/"
    int timeoutMs = 0;    // bound of the connection and of a transfer that receives nothing

    // The longest each kind of download may take in all, so that a server that sends a trickle
    // cannot hold the program (its window does not close while a download runs). Each lets the
    // kind's largest real file arrive over a slow line of 64 kbit/s (8 KB/s) with room to spare.
    // The catalog, about 100 KB for a few hundred images, fetched at every start while the user
    // may be waiting to close the window:
    int catalogTotalMs = 30 * 1000;
    // a firmware archive, one image of at most a few MiB, asked for by a click:
    int firmwareTotalMs = 10 * 60 * 1000;
    // the application archive, the program and its installer (up to about 8 MiB), asked for once
    // the user agreed to update.
    int applicationTotalMs = 20 * 60 * 1000;

    // The most bytes each kind may hold, so that a server (or a stored copy) cannot cost unbounded
    // time, memory or disk. Each is many times the kind's largest real file: the catalog, about
    // 100 KB, may grow forty-fold;
    juce::int64 catalogMaxBytes = 4 * 1024 * 1024;
    // a firmware archive holds one image of at most a few MiB;
    juce::int64 firmwareMaxBytes = 64 * 1024 * 1024;
    // the application archive, about 8 MiB.
    juce::int64 applicationMaxBytes = 128 * 1024 * 1024;

    // The most entries each kind of archive may hold. A firmware archive holds its image, the
    // application archive four files. Each entry costs the main thread the resolution of its path,
    // part by part (some 0.3 ms), and an application archive puts each in the Downloads folder; at
    // 1024 the worst archive holds the window about a third of a second.
    int firmwareMaxEntries = 1024;
    int applicationMaxEntries = 1024;

    // The certificate authorities a server's certificate is checked against: none named, the
    // system's bundle. Only in-process tests, whose HTTPS server has a certificate of a test
    // authority, name a file; the program always uses the system's bundle.
    juce::File certificateAuthorities = juce::File();
};

// The built-in server, a 15 s idle bound and the total bounds above.
const DownloadSettings& downloadSettings();

// For in-process tests, which serve their own loopback address and may shorten the bounds. The
// program itself offers no way to point its downloads elsewhere.
void setDownloadSettings (const DownloadSettings& settings);

// The one extra request header: "User-Agent: " name "/" version " (" operating system ")".
juce::String downloadRequestHeader();

// The user's Downloads folder: $XDG_DOWNLOAD_DIR when absolute, else the profile's "Downloads".
juce::File userDownloadsFolder();
