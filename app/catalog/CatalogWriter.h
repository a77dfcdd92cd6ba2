#pragma once

// "CREATEXML": writes a catalog of the images in a folder, in the form parseCatalog reads.

#include <juce_core/juce_core.h>

// One "Firmware" element per image whose name parses; other files are left out. Nothing is reported
// when the output cannot be written.
void writeCatalogXml (const juce::File& imageFolder, const juce::File& output, const juce::String& applicationVersion);
