/*
 * Builds a TyvoFirmware document whose root carries the application version, adds one Firmware
 * child for each image that forEachFirmwareImage reports, and then writes the document to the
 * output file.
 */
#include "app/catalog/CatalogWriter.h"

#include "app/catalog/FirmwareImageFiles.h"

void writeCatalogXml (const juce::File& imageFolder, const juce::File& output, const juce::String& applicationVersion)
{
    juce::XmlElement root ("TyvoFirmware");
    root.setAttribute ("Version", applicationVersion);

    forEachFirmwareImage (imageFolder,
                          [&root] (const FirmwareImageFile& image)
                          {
                              const auto digest = sha256OfFile (image.file);
                              // The attributes keep this order in the file.
                              auto* element = root.createNewChildElement ("Firmware");
                              element->setAttribute ("SHA256",
                                                     juce::String::toHexString (digest.data(), static_cast<int> (digest.size()), 0));
                              // URL and Filename share the image's stem, so each ends in the
                              // extension that parseCatalog requires: .zip here and .bin below.
                              element->setAttribute ("URL", image.stem + ".zip");
                              element->setAttribute ("Date", fileDateText (image.file));
                              element->setAttribute ("Filename", image.stem + ".bin");
                              element->setAttribute ("PCBRev", image.pcbRev);
                              element->setAttribute ("FWRevLO", image.fwRevLo);
                              element->setAttribute ("FWRevHI", image.fwRevHi);
                              element->setAttribute ("DeviceID", image.deviceId);
                          });

    juce::XmlElement::TextFormat format; // UTF-8 declaration, CR LF line ends
    // Longer lines are wrapped, so one element's attributes can spread over several lines.
    format.lineWrapLength = 100;
    root.writeTo (output, format);
}
