/*
 * Chooses firmware images for a device. isPcbCompatible filters the catalog by PCB revision per
 * device family. versionRank orders the survivors. matchFirmware keeps every fitting image in list
 * order and remembers the first one of the highest rank.
 */
#include "app/rows/FirmwareMatching.h"

#include "device/DeviceRecord.h"

namespace
{
constexpr uint8_t kVanto = 49;
constexpr uint8_t kR48R24 = 51;
} // namespace

bool isPcbCompatible (uint8_t deviceId, uint8_t devicePcb, uint8_t imagePcb)
{
    switch (deviceId)
    {
        case ORELLE16_DEVICE_ID:
        case ORELLE8_DEVICE_ID: return imagePcb == devicePcb;

        case kR48R24:
            // Boards 1 and 2 share images; 3 started a new line; 0 has none.
            if (devicePcb >= 3)
                return imagePcb >= 3;
            if (devicePcb == 2)
                return imagePcb == 2;
            if (devicePcb == 1)
                return imagePcb <= 2;
            return false;

        // The Vanto splits at board 4: a device on board 5 takes images for 4 and up, and one on
        // board 3 takes images for 0 to 3.
        case kVanto: return devicePcb >= 4 ? imagePcb >= 4 : imagePcb <= 3;

        // Any other device accepts an image for its own or a later board, so a board-2 device
        // takes 2 or 3 but not 1.
        default: return imagePcb >= devicePcb;
    }
}

uint16_t versionRank (const FirmwareEntry& entry)
{
    // 2.10 ranks 210 and 1.150 ranks 250.
    return static_cast<uint16_t> (100 * entry.fwRevHi + entry.fwRevLo);
}

juce::String firmwareChoiceText (const FirmwareEntry& entry)
{
    return juce::String (entry.fwRevHi) + "." + juce::String (entry.fwRevLo);
}

FirmwareMatch matchFirmware (const juce::OwnedArray<FirmwareEntry>& firmwareList, uint8_t deviceId, uint8_t devicePcb)
{
    // bestRank starts at 0, so a 0.0 image never becomes best and bestIndex stays 0.
    FirmwareMatch match;
    for (auto* entry : firmwareList)
    {
        if (entry->deviceId != deviceId || ! isPcbCompatible (deviceId, devicePcb, entry->pcbRev))
            continue;

        match.candidates.push_back (entry);
        // Strictly greater: of equal ranks the first listed stays chosen.
        if (versionRank (*entry) > match.bestRank)
        {
            match.bestRank = versionRank (*entry);
            // The index counts within candidates, not firmwareList, because that is the order the
            // combo box items are added in.
            match.bestIndex = match.candidates.size() - 1;
        }
    }
    return match;
}
