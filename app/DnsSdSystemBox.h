#pragma once

// The operating system's own box for a DNS-SD client library that lacks an entry point: the
// discovery kit links no window modules, so the application hands it this box at start
// (SetDnsSdMessageBox).

#include "platform/dnssd/DnsSdLoader.h"

// Caption and text, one OK button, no owner window; returns when the user has closed it.
void showDnsSdSystemBox (const char* caption, const char* text);
