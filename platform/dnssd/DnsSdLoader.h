#pragma once

// Loads the DNS-SD client library at run time and binds the eleven entry points that the discovery
// kit needs; the dns_sd functions of DnsSdInterface.h forward to them. Each load takes another
// reference on the library and nothing unloads it. Main thread only.

#include "platform/dnssd/DnsSdInterface.h"

// The library names, preferred first.
constexpr const char* kDnsSdPreferredLibrary = "libdante_dnssd.so";
constexpr const char* kDnsSdFallbackLibrary = "libdns_sd.so.1";

// Loads the preferred library, else the fallback; keeps its handle in *module. True when all
// eleven entry points are bound. Neither library: false, silently. A missing entry point: the
// message box names it and the load is false; the entry points bound before it are replaced, the
// ones after it keep what an earlier load bound.
bool LoadDnsSd (void** module);
// The same with other library names or paths.
bool LoadDnsSdFrom (void** module, const char* preferred, const char* fallback);

// The box for a missing entry point: caption and text, one OK button. The kit links no window
// modules, so the program installs the operating system's box at start; until then, and after
// nullptr, the caption and text go to standard error. Returns the hook it replaced.
using DnsSdMessageBox = void (*) (const char* caption, const char* text);
DnsSdMessageBox SetDnsSdMessageBox (DnsSdMessageBox box);

// The bound DNSServiceProcessResult entry point: the kit hands a ready socket's results to it.
DNSServiceErrorType DnsSdProcessResult (DNSServiceRef sdRef);
