#pragma once

// Catalogs as the server publishes them, for tests that serve one: an element per image, its
// archive and file named for its device and version, and the document around the elements.

#include <juce_core/juce_core.h>

inline juce::String catalogElement (int deviceId, int hi, int lo, const juce::String& sha256 = juce::String::repeatedString ("ab", 32))
{
    const auto stem = juce::String::formatted ("T%02X%02d%02dA", deviceId, hi, lo);
    return "  <Firmware SHA256=\"" + sha256 + "\" URL=\"" + stem + ".zip\" Date=\"Jan 02, 2025\" Filename=\"" + stem +
           ".bin\" PCBRev=\"1\" FWRevLO=\"" + juce::String (lo) + "\" FWRevHI=\"" + juce::String (hi) + "\" DeviceID=\"" +
           juce::String (deviceId) + "\"/>\r\n";
}

inline juce::String catalogDocument (const juce::String& version, const juce::String& elements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TyvoFirmware Version=\"" + version + "\">\r\n" + elements +
           "</TyvoFirmware>\r\n";
}
