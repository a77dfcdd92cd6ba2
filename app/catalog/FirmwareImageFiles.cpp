#include "app/catalog/FirmwareImageFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include "app/catalog/FirmwareFileName.h"

void forEachFirmwareImage (const juce::File& folder, const std::function<void (const FirmwareImageFile&)>& visit)
{
    for (const auto& found : juce::RangedDirectoryIterator (folder, false, "*.bin", juce::File::findFiles))
    {
        FirmwareImageFile image;
        image.file = found.getFile();
        image.stem = image.file.getFileNameWithoutExtension();

        uint16_t firmwareNumber = 0;
        if (! parseFirmwareFileName (image.stem, image.deviceId, firmwareNumber, image.pcbRev))
            continue;
        splitFirmwareNumber (firmwareNumber, image.fwRevHi, image.fwRevLo);
        visit (image);
    }
}

std::array<uint8_t, 32> sha256OfFile (const juce::File& file)
{
    std::array<uint8_t, 32> digest {};
    juce::FileInputStream input (file);
    if (! input.openedOk())
        return digest;

    // The hash pulls 64 bytes at a time: without a buffer each would be a read from the system.
    juce::BufferedInputStream buffered (input, 1 << 16);
    const auto raw = juce::SHA256 (buffered).getRawData();
    if (raw.getSize() == digest.size())
        std::memcpy (digest.data(), raw.getData(), digest.size());
    return digest;
}

juce::String firmwareDateText (juce::Time time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return juce::String (months[time.getMonth()]) + " " + juce::String (time.getDayOfMonth()).paddedLeft ('0', 2)
           + ", " + juce::String (time.getYear()).paddedLeft ('0', 4);
}

juce::String fileDateText (const juce::File& file)
{
    return firmwareDateText (file.getLastModificationTime());
}
