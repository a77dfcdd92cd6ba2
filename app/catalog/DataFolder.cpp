/*
 * Builds the data folder path under the common application-data folder.
 */
#include "app/catalog/DataFolder.h"

#include "platform/paths/SpecialFolders.h"

juce::String dataFolderPath()
{
    return getSpecialFolderPath (CSIDL_COMMON_APPDATA) + "/Tyvo/";
}
