#pragma once

// The firmware image a row programs: read from its file once, checked against the catalog's
// SHA-256, and enlarged for the routines that send whole packets.

#include <juce_core/juce_core.h>

#include "app/catalog/FirmwareEntry.h"
#include "device/DeviceRecord.h"

// Reads file into row.image, stores the digest in entry.computedSha256 (all zero when the file
// cannot be read) and points imageData/imageSize at the bytes. False, with the row's image left
// empty, for a file that cannot be read, an empty one or a digest that differs from the catalog's.
bool loadVerifiedImage (DeviceRecord& row, FirmwareEntry& entry, const juce::File& file);

// The routines that send 128-byte packets read up to 127 bytes past imageSize: the buffer grows
// to whole 1024-byte blocks with zero bytes; imageSize keeps the file's length.
void padImageToBlocks (DeviceRecord& row);
