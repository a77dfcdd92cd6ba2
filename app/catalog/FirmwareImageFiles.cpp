/*
 * Lists the firmware image files of a folder and supplies their hashes and date texts. Each
 * "*.bin" file's stem is parsed as an image name; names that do not parse are skipped, and the
 * rest reach visit with the firmware number already split into major and minor.
 */
#include "app/catalog/FirmwareImageFiles.h"

#include "app/catalog/FirmwareFileName.h"
#include "device/EnglishDateText.h"
#include "platform/sha256/Sha256.h"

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
    // readFileSha256 gives an optional; when it is empty the result is the all-zero array.
    return readFileSha256 (file).value_or (std::array<uint8_t, 32>{});
}

juce::String firmwareDateText (juce::Time time)
{
    return englishDateText (time, ", ");
}

juce::String fileDateText (const juce::File& file)
{
    return firmwareDateText (file.getLastModificationTime());
}
