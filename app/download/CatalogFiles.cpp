/*
 * Names the catalog's three files side by side in the data folder, moves a completed download into
 * place, and lists the stored copies worth reading.
 */
#include "app/download/CatalogFiles.h"

CatalogFiles catalogFiles (const juce::File& dataFolder)
{
    const auto current = dataFolder.getChildFile (kCatalogFileName);
    // withFileExtension replaces the trailing ".xml", so "TyvoFirmware.xml" gives
    // "TyvoFirmware.xml.old" and "TyvoFirmware.xml.download".
    return { current, current.withFileExtension (".xml.old"), current.withFileExtension (".xml.download") };
}

void acceptIncomingCatalog (const CatalogFiles& files)
{
    if (files.current.existsAsFile())
    {
        files.previous.deleteFile();
        files.current.moveFileTo (files.previous);
    }
    files.incoming.moveFileTo (files.current);
}

juce::Array<juce::File> fallbackCatalogs (const CatalogFiles& files)
{
    juce::Array<juce::File> found;
    // Current before previous gives the newest-first order.
    for (const auto& file : { files.current, files.previous })
        if (file.existsAsFile() && file.getSize() > 1024)
            found.add (file);
    return found;
}
