#pragma once

// Everything under a folder (links listed, not followed) with what it holds: compared before and
// after a step, it shows that the step wrote, replaced or removed nothing anywhere in the folder.

#include <filesystem>
#include <map>
#include <string>

#include <juce_core/juce_core.h>

// Relative path -> "folder", "link to <target>" or the file's content. Paths under skip (the
// program's own log folder, say) are left out.
inline std::map<std::string, std::string> folderSnapshot (const juce::File& root, const juce::File& skip = {})
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> found;
    const fs::path base (root.getFullPathName().toStdString());
    for (auto it = fs::recursive_directory_iterator (base); it != fs::recursive_directory_iterator(); ++it)
    {
        const auto file = juce::File (it->path().string());
        if (skip != juce::File() && (file == skip || file.isAChildOf (skip)))
            continue;
        const auto relative = fs::relative (it->path(), base).string();
        if (it->is_symlink())
            found[relative] = "link to " + fs::read_symlink (it->path()).string();
        else if (it->is_directory())
            found[relative] = "folder";
        else
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            found[relative] = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }
    }
    return found;
}
