#pragma once

// Plain files for the tests that work below the framework (the setup layer and the installer):
// whole-file reads and writes in binary, and the names in a folder, none when it does not exist.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

inline std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

// Makes the parent folders. The mode is set whatever the process's umask, so a test sees the same
// files on every machine.
inline void writeFile (const std::filesystem::path& path, const std::string& content,
                       std::filesystem::perms mode = std::filesystem::perms (0644))
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << content;
    std::filesystem::permissions (path, mode);
}

inline std::set<std::string> namesIn (const std::filesystem::path& folder)
{
    std::set<std::string> names;
    if (std::filesystem::is_directory (folder))
        for (const auto& entry : std::filesystem::directory_iterator (folder))
            names.insert (entry.path().filename().string());
    return names;
}
