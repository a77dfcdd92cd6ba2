/* A small DNS-SD client library for the loader's tests: it exports the entry points under their
   names and answers with a mark that tells which library a call reached. Built twice: complete, and
   without DNSServiceResolve (SMALL_DNSSD_WITHOUT_RESOLVE). */

#include <stdint.h>

#ifndef SMALL_DNSSD_MARK
#define SMALL_DNSSD_MARK 1
#endif

#define EXPORT __attribute__ ((visibility ("default")))

EXPORT int32_t DNSServiceBrowse (void)
{
    return SMALL_DNSSD_MARK;
}
EXPORT int DNSServiceConstructFullName (char* fullName, const char* s, const char* t, const char* d)
{
    (void) s;
    (void) t;
    (void) d;
    fullName[0] = (char) ('0' + SMALL_DNSSD_MARK);
    fullName[1] = 0;
    return 0;
}
EXPORT int32_t DNSServiceCreateConnection (void** ref)
{
    *ref = 0;
    return SMALL_DNSSD_MARK;
}
EXPORT int32_t DNSServiceProcessResult (void* ref)
{
    (void) ref;
    return SMALL_DNSSD_MARK;
}
EXPORT int32_t DNSServiceQueryRecord (void)
{
    return SMALL_DNSSD_MARK;
}
EXPORT int32_t DNSServiceReconfirmRecord (void)
{
    return SMALL_DNSSD_MARK;
}
EXPORT void DNSServiceRefDeallocate (void* ref)
{
    (void) ref;
}
EXPORT int DNSServiceRefSockFD (void* ref)
{
    (void) ref;
    return SMALL_DNSSD_MARK;
}
#ifndef SMALL_DNSSD_WITHOUT_RESOLVE
EXPORT int32_t DNSServiceResolve (void)
{
    return SMALL_DNSSD_MARK;
}
#endif
EXPORT int TXTRecordContainsKey (uint16_t len, const void* txt, const char* key)
{
    (void) len;
    (void) txt;
    (void) key;
    return SMALL_DNSSD_MARK;
}
EXPORT const void* TXTRecordGetValuePtr (uint16_t len, const void* txt, const char* key, uint8_t* valueLen)
{
    (void) len;
    (void) txt;
    (void) key;
    *valueLen = SMALL_DNSSD_MARK;
    return 0;
}
