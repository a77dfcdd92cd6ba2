// A 16 MiB archive downloaded from the loopback download server through the program's own download
// task, with `curl -o` of the same file in the same run as the reference. Each runs 5 times; read
// the medians.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "app/download/BoundedDownloadTask.h"
#include "app/download/DownloadSettings.h"
#include "support/DownloadServer.h"

namespace
{
constexpr size_t archiveBytes = 16 << 20;

struct Fixture
{
    DownloadServer server;
    TempFolder target;

    Fixture()
    {
        juce::Random random (7);
        juce::MemoryBlock content (archiveBytes);
        random.fillBitsRandomly (content.getData(), content.getSize());
        const auto archive = server.folder / "archive.zip";
        archive.replaceWithData (content.getData(), content.getSize());
        server.serve ("archive.zip", archive);
    }
};

Fixture& fixture()
{
    static Fixture files;
    return files;
}

// Listens as the main component does: a progress value stored per chunk, a flag at the end.
struct Waiter : juce::URL::DownloadTaskListener
{
    void progress (juce::URL::DownloadTask*, juce::int64 received, juce::int64 total) override
    {
        value = (double) received / (double) total;
    }
    void finished (juce::URL::DownloadTask*, bool ok) override
    {
        success = ok;
        done.signal();
    }
    juce::WaitableEvent done;
    bool success = false;
    std::atomic<double> value{ 0.0 };
};

void ProgramDownload16MiB (benchmark::State& state)
{
    auto& files = fixture();
    if (! files.server.running())
        return state.SkipWithError ("the download server did not start");
    const juce::URL url (files.server.baseUrl() + "archive.zip");
    const auto target = files.target / "program.zip";
    for (auto _ : state)
    {
        Waiter waiter;
        auto task = BoundedDownloadTask::start (url, target, downloadRequestHeader(), &waiter,
                                                { 15000, 60000, downloadSettings().applicationMaxBytes });
        if (task == nullptr || ! waiter.done.wait (60000) || ! waiter.success || target.getSize() != (juce::int64) archiveBytes)
            state.SkipWithError ("the download failed");
    }
    state.SetBytesProcessed (state.iterations() * (int64_t) archiveBytes);
}
BENCHMARK (ProgramDownload16MiB)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (5)->ReportAggregatesOnly()->UseRealTime();

void CurlSameFile (benchmark::State& state)
{
    auto& files = fixture();
    const auto command = "curl -s -f -o " + (files.target / "curl.zip").getFullPathName().quoted ('\'') + " " +
                         (files.server.baseUrl() + "archive.zip").quoted ('\'');
    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("curl failed");
    state.SetBytesProcessed (state.iterations() * (int64_t) archiveBytes);
}
// Timed by the clock: curl runs in a child process.
BENCHMARK (CurlSameFile)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (5)->ReportAggregatesOnly()->UseRealTime();
} // namespace

BENCHMARK_MAIN();
