#pragma once

// The catalog's files in the data folder. A download goes to a file of its own and becomes the
// catalog only once it is complete and readable, so the last good catalog survives a failed
// transfer, a server error page or an offline start.

#include <juce_core/juce_core.h>

struct CatalogFiles
{
    juce::File current;  // "TyvoFirmware.xml": the last good catalog
    juce::File previous; // "TyvoFirmware.xml.old": the good catalog before it
    juce::File incoming; // a download in progress
};

inline constexpr const char* kCatalogFileName = "TyvoFirmware.xml";

CatalogFiles catalogFiles (const juce::File& dataFolder);

// The good incoming catalog becomes the current one; the current one becomes the previous one.
void acceptIncomingCatalog (const CatalogFiles& files);

// The copies worth reading when no new catalog arrived, newest first: those larger than 1024
// bytes (a smaller file is an error page, not a catalog). The reader refuses, with a line in the
// log, a copy past the catalog's size bound, and the caller then goes on to the next copy.
juce::Array<juce::File> fallbackCatalogs (const CatalogFiles& files);
