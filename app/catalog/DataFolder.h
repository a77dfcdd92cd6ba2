#pragma once

// The data folder: the catalog, its previous copy, firmware archives and images.

#include <juce_core/juce_core.h>

// The common application-data folder followed by "/Tyvo/"; just "/Tyvo/" when that folder cannot be
// found. Built afresh on each call.
juce::String dataFolderPath();

inline juce::File dataFolder()
{
    return juce::File (dataFolderPath());
}
