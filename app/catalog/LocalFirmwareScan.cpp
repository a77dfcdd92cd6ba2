#include "app/catalog/LocalFirmwareScan.h"

#include "app/catalog/FirmwareImageFiles.h"

void scanLocalFirmwareFiles (const juce::File& dataFolder, juce::OwnedArray<FirmwareEntry>& firmwareList,
                             const juce::OwnedArray<DeviceRow>& rows,
                             const std::function<void (DeviceRow*)>& matchFirmwareToDevice, const CatalogLog& log)
{
    forEachFirmwareImage (dataFolder, [&] (const FirmwareImageFile& image) {
        if (hasFirmwareEntry (firmwareList, image.deviceId, image.fwRevHi, image.fwRevLo, image.pcbRev))
            return;

        auto entry = std::make_unique<FirmwareEntry>();
        entry->deviceId = image.deviceId;
        entry->fwRevHi = image.fwRevHi;
        entry->fwRevLo = image.fwRevLo;
        entry->pcbRev = image.pcbRev;
        entry->downloaded = true;
        entry->filename = image.file.getFileName();
        entry->date = fileDateText (image.file);
        entry->url = image.stem + ".bin";
        entry->computedSha256 = sha256OfFile (image.file);
        entry->expectedSha256 = entry->computedSha256;

        log ("Found [" + entry->filename + "]");
        firmwareList.add (entry.release());
    });

    for (auto* row : rows)
        matchFirmwareToDevice (row);
}
