/*
 * Brings the firmware list up to date with the images on disk. It first deletes what an
 * interrupted unpacking left behind, both the names removeUnpackLeftovers reports and the older
 * "_temp<hex>" names recognised here. It then adds an entry for each image file whose key is not
 * yet listed, and finally rematches every device row. Entries made here carry the file's own hash
 * as both expected and computed hash.
 */
#include "app/catalog/LocalFirmwareScan.h"

#include "app/catalog/FirmwareFileName.h"
#include "app/catalog/FirmwareImageFiles.h"
#include "app/download/ArchiveCheck.h"

namespace
{
// "<image name>_temp<hex>.bin": an image half written by earlier versions, which used the
// framework's temporary names; it reads as an image of its own.
bool isEarlierUnpackLeftover (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    // For "X16E1507A_temp3f2a", at is 9, the digits are "3f2a" and "X16E1507A" parses, so the file
    // counts as a leftover. at > 0 also rules out a missing "_temp", where lastIndexOf gives -1,
    // and a stem that begins with it. Only lower-case hex digits qualify.
    const auto at = stem.lastIndexOf ("_temp");
    const auto digits = stem.substring (at + 5);
    uint8_t deviceId = 0, pcbRev = 0;
    uint16_t number = 0;
    return at > 0 && digits.isNotEmpty() && digits.containsOnly ("0123456789abcdef") &&
           parseFirmwareFileName (stem.substring (0, at), deviceId, number, pcbRev);
}

// Whatever an unpacking cut off by a crash left: never listed, never programmed.
void removeLeftovers (const juce::File& dataFolder, const CatalogLog& log)
{
    auto removed = removeUnpackLeftovers (dataFolder);
    // The pattern only narrows the candidates; a file whose deletion fails is not logged as
    // removed.
    for (const auto& file : dataFolder.findChildFiles (juce::File::findFiles, false, "*_temp*.bin"))
        if (isEarlierUnpackLeftover (file) && file.deleteFile())
            removed.add (file.getFileName());
    for (const auto& name : removed)
        log ("Removed [" + name + "], left by an unpacking that did not end.");
}
} // namespace

void scanLocalFirmwareFiles (const juce::File& dataFolder, juce::OwnedArray<FirmwareEntry>& firmwareList,
                             const juce::OwnedArray<DeviceRow>& rows, const std::function<void (DeviceRow*)>& matchFirmwareToDevice,
                             const CatalogLog& log)
{
    removeLeftovers (dataFolder, log);

    forEachFirmwareImage (dataFolder,
                          [&] (const FirmwareImageFile& image)
                          {
                              // A key already listed, say from the catalog, keeps that entry; the
                              // file on disk does not replace it.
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
                              // The url is rebuilt from the stem with a lower-case ".bin".
                              entry->url = image.stem + ".bin";
                              entry->computedSha256 = sha256OfFile (image.file);
                              // Expected is set to computed, so the file matches itself; an
                              // unreadable file gets zeros in both.
                              entry->expectedSha256 = entry->computedSha256;

                              log ("Found [" + entry->filename + "]");
                              firmwareList.add (entry.release());
                          });

    // Rows are matched only after all files are added, so each row sees every new image.
    for (auto* row : rows)
        matchFirmwareToDevice (row);
}
