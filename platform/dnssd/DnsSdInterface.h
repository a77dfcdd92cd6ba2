/*
 * Every request takes an out DNSServiceRef and a context pointer, and its reply callback receives
 * that same context back.
 */
#pragma once

// The part of the dns_sd client interface that the network discovery uses, declared here because
// the program never links a DNS-SD library: it loads one at run time (DnsSdLoader.h) and these
// functions forward to the entry points it bound. They are hidden, so that inside the loaded library
// its own functions of the same names never resolve to ours.

#include <cstdint>

extern "C"
{

    // The struct is only named, so refs are handled by pointer and never looked into.
    typedef struct _DNSServiceRef_t* DNSServiceRef;
    typedef uint32_t DNSServiceFlags;
    typedef int32_t DNSServiceErrorType;

    enum
    {
        // Set on a reply when more are already queued, so a caller can hold off work until the
        // last one.
        kDNSServiceFlagsMoreComing = 0x1,
        // Set when a result appears and clear when it goes away.
        kDNSServiceFlagsAdd = 0x2,
    };

    enum
    {
        kDNSServiceErr_NoError = 0,
        kDNSServiceErr_Unknown = -65537,
        kDNSServiceErr_BadParam = -65540,
        // Returned when the DNS-SD daemon cannot be reached.
        kDNSServiceErr_ServiceNotRunning = -65563,
    };

    enum
    {
        kDNSServiceInterfaceIndexAny = 0,
        // With type A and class IN, a record query asks for IPv4 addresses, each carried in four
        // bytes of rdata.
        kDNSServiceType_A = 1,
        kDNSServiceClass_IN = 1,
        // The size a fullName buffer needs for DNSServiceConstructFullName, terminating null
        // included.
        kDNSServiceMaxDomainName = 1009,
    };

    typedef void (*DNSServiceBrowseReply) (DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                           DNSServiceErrorType errorCode, const char* serviceName, const char* regtype,
                                           const char* replyDomain, void* context);

    // port is in network byte order.
    typedef void (*DNSServiceResolveReply) (DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                            DNSServiceErrorType errorCode, const char* fullname, const char* hosttarget, uint16_t port,
                                            uint16_t txtLen, const unsigned char* txtRecord, void* context);

    typedef void (*DNSServiceQueryRecordReply) (DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                DNSServiceErrorType errorCode, const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                                uint16_t rdlen, const void* rdata, uint32_t ttl, void* context);

// A GCC and Clang attribute: the names stay out of the dynamic symbol table while calls inside the
// program still reach them.
#define TYVO_DNSSD_HIDDEN __attribute__ ((visibility ("hidden")))

    TYVO_DNSSD_HIDDEN DNSServiceErrorType DNSServiceBrowse (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                            const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                                            void* context);
    // Returns 0 on success and -1 on failure.
    TYVO_DNSSD_HIDDEN int DNSServiceConstructFullName (char* fullName, const char* service, const char* regtype, const char* domain);
    TYVO_DNSSD_HIDDEN DNSServiceErrorType DNSServiceCreateConnection (DNSServiceRef* sdRef);
    TYVO_DNSSD_HIDDEN DNSServiceErrorType DNSServiceQueryRecord (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                                 const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                                                 DNSServiceQueryRecordReply callBack, void* context);
    TYVO_DNSSD_HIDDEN DNSServiceErrorType DNSServiceReconfirmRecord (DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname,
                                                                     uint16_t rrtype, uint16_t rrclass, uint16_t rdlen, const void* rdata);
    // Ends the request; its callback never runs again and the ref must not be used afterwards.
    TYVO_DNSSD_HIDDEN void DNSServiceRefDeallocate (DNSServiceRef sdRef);
    // The socket to wait on for this ref's replies.
    TYVO_DNSSD_HIDDEN int DNSServiceRefSockFD (DNSServiceRef sdRef);
    TYVO_DNSSD_HIDDEN DNSServiceErrorType DNSServiceResolve (DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                             const char* name, const char* regtype, const char* domain,
                                                             DNSServiceResolveReply callBack, void* context);
    TYVO_DNSSD_HIDDEN int TXTRecordContainsKey (uint16_t txtLen, const void* txtRecord, const char* key);
    // Returns null when the key is missing; the value bytes are not null-terminated, so valueLen
    // gives their count.
    TYVO_DNSSD_HIDDEN const void* TXTRecordGetValuePtr (uint16_t txtLen, const void* txtRecord, const char* key, uint8_t* valueLen);
}
