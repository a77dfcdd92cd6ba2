/*
 * Loads a DNS-SD client library with dlopen, looks up its entry points by name into file-scope
 * function pointers, and defines the dns_sd functions with C linkage so that each one calls
 * through its pointer. LoadDnsSdFrom walks kEntryPoints in table order and writes each dlsym
 * result through that entry's slot. A missing symbol is reported through the current message box
 * hook, which SetDnsSdMessageBox swaps and which by default prints to standard error. Every
 * forwarder tests its pointer first, so a call made before a load, or after a partial one, answers
 * with a not-running error, -1, 0 or nullptr. The process-result entry point has no forwarder here
 * and is reached only through DnsSdProcessResult.
 */
#include "platform/dnssd/DnsSdLoader.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
using BrowseFn = decltype (&DNSServiceBrowse);
using ConstructFullNameFn = decltype (&DNSServiceConstructFullName);
using CreateConnectionFn = decltype (&DNSServiceCreateConnection);
using ProcessResultFn = DNSServiceErrorType (*) (DNSServiceRef);
using QueryRecordFn = decltype (&DNSServiceQueryRecord);
using ReconfirmRecordFn = decltype (&DNSServiceReconfirmRecord);
using RefDeallocateFn = decltype (&DNSServiceRefDeallocate);
using RefSockFDFn = decltype (&DNSServiceRefSockFD);
using ResolveFn = decltype (&DNSServiceResolve);
using ContainsKeyFn = decltype (&TXTRecordContainsKey);
using GetValuePtrFn = decltype (&TXTRecordGetValuePtr);

// Each pointer starts null and changes only when a load writes its dlsym result; the forwarders
// below test it on every call.
BrowseFn pBrowse = nullptr;
ConstructFullNameFn pConstructFullName = nullptr;
CreateConnectionFn pCreateConnection = nullptr;
// Only DnsSdProcessResult reads this pointer; this file defines no C-linkage function under the
// same name.
ProcessResultFn pProcessResult = nullptr;
QueryRecordFn pQueryRecord = nullptr;
ReconfirmRecordFn pReconfirmRecord = nullptr;
RefDeallocateFn pRefDeallocate = nullptr;
RefSockFDFn pRefSockFD = nullptr;
ResolveFn pResolve = nullptr;
ContainsKeyFn pContainsKey = nullptr;
GetValuePtrFn pGetValuePtr = nullptr;

// Pairs a symbol name with the address of the pointer that receives it, so that one loop can bind
// every entry point.
struct EntryPoint
{
    const char* name;
    void** slot;
};

// Binding order; a missing entry point stops the binding there.
const EntryPoint kEntryPoints[] = {
    { "DNSServiceBrowse", reinterpret_cast<void**> (&pBrowse) },
    { "DNSServiceConstructFullName", reinterpret_cast<void**> (&pConstructFullName) },
    { "DNSServiceCreateConnection", reinterpret_cast<void**> (&pCreateConnection) },
    { "DNSServiceProcessResult", reinterpret_cast<void**> (&pProcessResult) },
    { "DNSServiceQueryRecord", reinterpret_cast<void**> (&pQueryRecord) },
    { "DNSServiceReconfirmRecord", reinterpret_cast<void**> (&pReconfirmRecord) },
    { "DNSServiceRefDeallocate", reinterpret_cast<void**> (&pRefDeallocate) },
    { "DNSServiceRefSockFD", reinterpret_cast<void**> (&pRefSockFD) },
    { "DNSServiceResolve", reinterpret_cast<void**> (&pResolve) },
    { "TXTRecordContainsKey", reinterpret_cast<void**> (&pContainsKey) },
    { "TXTRecordGetValuePtr", reinterpret_cast<void**> (&pGetValuePtr) },
};

// Until a program installs its box, the failure still reaches whoever started it.
void writeToStandardError (const char* caption, const char* text)
{
    // Prints one line per failure, e.g. "DNSServiceBrowse: GetProcAddress failed" when the browse
    // symbol is missing.
    std::fprintf (stderr, "%s: %s\n", caption, text);
}

// Never null: SetDnsSdMessageBox turns nullptr back into writeToStandardError, so LoadDnsSdFrom
// can call it without a check.
DnsSdMessageBox messageBox = writeToStandardError;
} // namespace

DnsSdMessageBox SetDnsSdMessageBox (DnsSdMessageBox box)
{
    // The hook being replaced is returned so that a caller can put it back later.
    const DnsSdMessageBox previous = messageBox;
    messageBox = box != nullptr ? box : writeToStandardError;
    return previous;
}

bool LoadDnsSd (void** module)
{
    return LoadDnsSdFrom (module, kDnsSdPreferredLibrary, kDnsSdFallbackLibrary);
}

bool LoadDnsSdFrom (void** module, const char* preferred, const char* fallback)
{
    // The system's compatibility library warns on stderr at every browse unless told not to.
    ::setenv ("AVAHI_COMPAT_NOWARN", "1", 0);
    // RTLD_LOCAL: the library's names stay out of the global scope, like the forwarders' are.
    void* handle = ::dlopen (preferred, RTLD_NOW | RTLD_LOCAL);
    // The fallback is tried only when the preferred library fails to open; a preferred library
    // that opens but lacks a symbol ends the load without trying the fallback.
    if (handle == nullptr)
        handle = ::dlopen (fallback, RTLD_NOW | RTLD_LOCAL);
    // Neither library opened: false is returned before *module or any pointer is touched, and no
    // message box is shown.
    if (handle == nullptr)
        return false;
    *module = handle;

    // Binding stops at the first missing name, and that name's own pointer has just been
    // overwritten with null, so its forwarder answers as unbound from now on.
    for (const auto& entry : kEntryPoints)
    {
        *entry.slot = ::dlsym (handle, entry.name);
        if (*entry.slot == nullptr)
        {
            // The caption is the missing symbol's name.
            messageBox (entry.name, "GetProcAddress failed");
            // *module already holds the handle here, so the caller receives it even though the
            // load reports false.
            return false;
        }
    }
    return true;
}

// A failed load leaves the missing entry point unbound: its forwarder answers as a client with no
// daemon would instead of calling through null.
DNSServiceErrorType DnsSdProcessResult (DNSServiceRef sdRef)
{
    // processQueries marks a query done on any error here, so while this is unbound every readable
    // query is dropped after its first turn.
    return pProcessResult != nullptr ? pProcessResult (sdRef) : kDNSServiceErr_ServiceNotRunning;
}

extern "C"
{

    DNSServiceErrorType DNSServiceBrowse (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* regtype,
                                          const char* domain, DNSServiceBrowseReply callBack, void* context)
    {
        // Each forwarder has the same guard: when unbound, it leaves the caller's ref untouched
        // and answers as if the daemon were absent.
        if (pBrowse == nullptr)
            return kDNSServiceErr_ServiceNotRunning;
        return pBrowse (sdRef, flags, interfaceIndex, regtype, domain, callBack, context);
    }

    int DNSServiceConstructFullName (char* fullName, const char* service, const char* regtype, const char* domain)
    {
        // This function returns int, so -1 stands in for the error code.
        if (pConstructFullName == nullptr)
            return -1;
        return pConstructFullName (fullName, service, regtype, domain);
    }

    DNSServiceErrorType DNSServiceCreateConnection (DNSServiceRef* sdRef)
    {
        if (pCreateConnection == nullptr)
            return kDNSServiceErr_ServiceNotRunning;
        return pCreateConnection (sdRef);
    }

    DNSServiceErrorType DNSServiceQueryRecord (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname,
                                               uint16_t rrtype, uint16_t rrclass, DNSServiceQueryRecordReply callBack, void* context)
    {
        if (pQueryRecord == nullptr)
            return kDNSServiceErr_ServiceNotRunning;
        return pQueryRecord (sdRef, flags, interfaceIndex, fullname, rrtype, rrclass, callBack, context);
    }

    DNSServiceErrorType DNSServiceReconfirmRecord (DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname, uint16_t rrtype,
                                                   uint16_t rrclass, uint16_t rdlen, const void* rdata)
    {
        if (pReconfirmRecord == nullptr)
            return kDNSServiceErr_ServiceNotRunning;
        return pReconfirmRecord (flags, interfaceIndex, fullname, rrtype, rrclass, rdlen, rdata);
    }

    void DNSServiceRefDeallocate (DNSServiceRef sdRef)
    {
        // Nothing was allocated through an unbound library, so there is nothing to release;
        // Query's destructor calls this for every started query.
        if (pRefDeallocate != nullptr)
            pRefDeallocate (sdRef);
    }

    int DNSServiceRefSockFD (DNSServiceRef sdRef)
    {
        // dantekit::startQuery stores this -1 as the query's fd, and addSocket skips negative
        // descriptors.
        return pRefSockFD != nullptr ? pRefSockFD (sdRef) : -1;
    }

    DNSServiceErrorType DNSServiceResolve (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
                                           const char* regtype, const char* domain, DNSServiceResolveReply callBack, void* context)
    {
        if (pResolve == nullptr)
            return kDNSServiceErr_ServiceNotRunning;
        return pResolve (sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
    }

    int TXTRecordContainsKey (uint16_t txtLen, const void* txtRecord, const char* key)
    {
        // 0 means the key is absent.
        return pContainsKey != nullptr ? pContainsKey (txtLen, txtRecord, key) : 0;
    }

    const void* TXTRecordGetValuePtr (uint16_t txtLen, const void* txtRecord, const char* key, uint8_t* valueLen)
    {
        // nullptr makes manufacturerMatches in the browse fail, so no device is reported while
        // this is unbound.
        return pGetValuePtr != nullptr ? pGetValuePtr (txtLen, txtRecord, key, valueLen) : nullptr;
    }
}
