// Feeds arbitrary bytes to the check and unpacking of a downloaded application archive, as the
// self-update runs them, into a Downloads folder inside a sandbox home (HOME points there, so a "~"
// the framework expanded would land in it too). The Downloads folder holds links to a folder
// beside it, as a hostile user or earlier archive may have left. After every input the whole
// sandbox is walked: anything outside the Downloads folder, or anything at all in it after a
// refusal, stops the fuzzer.

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/download/DownloadSettings.h"
#include "app/update/SelfUpdateArchive.h"
#include "fuzz/FuzzerEntryPoints.h"

namespace
{
namespace fs = std::filesystem;

struct Sandbox
{
    fs::path root = fs::path (juce::File::createTempFile ("sandbox").getFullPathName().toStdString());
    fs::path home = root / "home";
    fs::path downloads = home / "Downloads";
    fs::path outside = home / "outside";

    Sandbox()
    {
        fs::create_directories (downloads);
        fs::create_directories (outside);
        ::setenv ("HOME", home.c_str(), 1);
    }
    ~Sandbox()
    {
        fs::remove_all (root);
    }

    // Downloads as it is before each input: nothing but the links.
    void reset() const
    {
        for (const auto& item : fs::directory_iterator (downloads))
            fs::remove_all (item.path());
        fs::create_directory_symlink ("../outside", downloads / "docs");
        fs::create_symlink ("../outside/x", downloads / "TyvoFirmware.cat");
    }

    bool isPlanted (const fs::path& path) const
    {
        return path == home || path == downloads || path == outside || path == downloads / "docs" || path == downloads / "TyvoFirmware.cat";
    }

    // The links are not followed: what they lead to is seen where it really is.
    bool onlyInDownloads (bool allowAnything) const
    {
        for (auto it = fs::recursive_directory_iterator (root); it != fs::recursive_directory_iterator(); ++it)
        {
            const auto& path = it->path();
            if (isPlanted (path))
                continue;
            const auto relative = path.lexically_relative (downloads);
            if (! allowAnything || relative.empty() || *relative.begin() == "..")
                return false;
        }
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Sandbox sandbox;
    sandbox.reset();

    const juce::File downloads (sandbox.downloads.string());
    const auto& settings = downloadSettings();
    auto archive = openArchive (std::make_unique<juce::MemoryInputStream> (data, size, false), settings.applicationMaxBytes,
                                settings.applicationMaxEntries);
    auto problem = archive.problem;
    if (problem.isEmpty())
        problem = applicationArchiveProblem (archive.entries, downloads, downloads.getBytesFreeOnVolume());
    const bool unpacked = problem.isEmpty() && unpackApplicationArchive (archive, downloads).isEmpty();

    // A refused archive writes nothing; an unpacked one writes only into Downloads.
    if (! sandbox.onlyInDownloads (unpacked))
        std::abort();
    return 0;
}
