#pragma once

// Takes a firmware image out of its downloaded archive. The archive must pass the check every
// downloaded archive passes (ArchiveCheck.h); then only the expected image, stored under its plain
// name, is written, and only whole: it goes to a temporary file first, so an image already in the
// folder is replaced by a complete one or not at all. Every other entry is skipped, and the log
// says in one line how many were.

#include <functional>

#include <juce_core/juce_core.h>

#include "app/download/ArchiveCheck.h"

using ArchiveLog = std::function<void (const juce::String&)>;

// A name that stays in the folder it is joined to: not empty, no separator of either kind, no "..".
bool isBareFileName (const juce::String& name);

// Opens a downloaded firmware archive, within the bounds of its kind.
OpenedArchive openArchive (std::unique_ptr<juce::InputStream> bytes);

// False when the archive is refused, holds no such entry or it could not be read and written whole.
bool extractFirmwareImage (const OpenedArchive& archive, const juce::String& imageName, const juce::File& folder, const ArchiveLog& log);
