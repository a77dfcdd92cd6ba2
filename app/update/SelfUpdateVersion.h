#pragma once

// The application version a catalog announces. A version is one to three decimal numbers separated
// by dots, each 0 to 255 so that it fits its byte of the version value; a part left out counts as 0.
// Any other text is no version: it would go into a file name and an address, so it is refused
// rather than read up to its first stray character.

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

// (major << 16) + (minor << 8) + patch; nothing for a text that is no version.
std::optional<int32_t> applicationVersionValue (const juce::String& text);

// True when the text is a version above the running application's.
bool isNewerApplicationVersion (const juce::String& announced);

// The application archive of a version on the download server: "TyvoFirmware.Win.<version>.zip".
juce::String applicationArchiveName (const juce::String& version);
