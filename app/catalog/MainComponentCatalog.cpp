// The main component's firmware catalog and image files: thin calls of the catalog code with the
// component's list, rows, folders and log.

#include "app/AppInfo.h"
#include "app/MainComponent.h"
#include "app/catalog/CatalogReader.h"
#include "app/catalog/CatalogWriter.h"
#include "app/catalog/DataFolder.h"
#include "app/catalog/LocalFirmwareScan.h"
#include "app/catalog/ModuleFirmwareDates.h"
#include "device/ProcessGlobals.h"

// The catalog's version goes to checkApplicationVersion, and the reader's log lines go to
// logIfOpen.
bool MainComponent::parseCatalog (const juce::File& catalogFile)
{
    return ::parseCatalog (
        catalogFile, firmwareList, [this] (const juce::String& version) { checkApplicationVersion (version); }, logIfOpen);
}

// Writes the catalog for the folder createXmlFolder gives, stamped with this application's
// version.
void MainComponent::writeCatalogXml (const juce::File& outputFile)
{
    ::writeCatalogXml (createXmlFolder(), outputFile, AppInfo::version);
}

// Scans the data folder and then rematches every row through this component's
// matchFirmwareToDevice.
void MainComponent::scanLocalFirmwareFiles()
{
    ::scanLocalFirmwareFiles (
        dataFolder(), firmwareList, rows, [this] (DeviceRow* row) { matchFirmwareToDevice (row); }, logIfOpen);
}

// A walk of the whole list in which the first match wins; FirmwareIndex answers the same way for
// many lookups.
FirmwareEntry* MainComponent::findFirmwareEntry (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev)
{
    return ::findFirmwareEntry (firmwareList, deviceId, fwRevHi, fwRevLo, pcbRev);
}

bool MainComponent::hasFirmwareEntry (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo, uint8_t pcbRev)
{
    return ::hasFirmwareEntry (firmwareList, deviceId, fwRevHi, fwRevLo, pcbRev);
}

uint16_t MainComponent::lookupModuleFirmwareDate (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo)
{
    return ::lookupModuleFirmwareDate (deviceId, fwRevHi, fwRevLo);
}
