/*
 * Loads a row's firmware image from its file, keeps it only when its SHA-256 equals the catalog
 * entry's, and grows the kept buffer to whole blocks; padImageToBlocks works on the image and
 * imageSize that loadVerifiedImage stored.
 */
#include "app/update/RowImage.h"

#include "platform/sha256/Sha256.h"

namespace
{
constexpr size_t kBlockBytes = 1024;
} // namespace

bool loadVerifiedImage (DeviceRecord& row, FirmwareEntry& entry, const juce::File& file)
{
    // Cleared first, so a failed load never leaves an earlier image in the row.
    row.image.reset();
    row.imageData = nullptr;
    row.imageSize = 0;
    entry.computedSha256 = {};

    juce::MemoryBlock bytes;
    // Images are small; one bigger than 32 bits could not be handed to the routines anyway.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) UINT32_MAX || ! file.loadFileAsData (bytes) ||
        (juce::int64) bytes.getSize() != file.getSize())
        return false;

    entry.computedSha256 = sha256Of (bytes.getData(), bytes.getSize());
    if (bytes.isEmpty() || entry.computedSha256 != entry.expectedSha256)
        return false;

    row.image = std::move (bytes);
    row.imageData = static_cast<const uint8_t*> (row.image.getData());
    row.imageSize = (uint32_t) row.image.getSize();
    return true;
}

void padImageToBlocks (DeviceRecord& row)
{
    const size_t size = row.imageSize;
    // Rounds up to whole blocks, e.g. 1500 bytes gives 2048; the true fills the added bytes with
    // zeros.
    const size_t padded = (size + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    if (padded != row.image.getSize())
        row.image.setSize (padded, true);
    // Pointed again because setSize may move the bytes to a new buffer.
    row.imageData = static_cast<const uint8_t*> (row.image.getData());
}
