// The main window against its references, side by side in one run, under a private Xvfb:
// - the wall time of a whole PCI Express update started with a row's button (the program's own
//   window and main component, the boxes answered at once, the simulated card at zero delay)
//   against the card's programming routine alone on the same driver: the window's overhead;
// - the CPU time the program uses over 10 s with its table full of rows (cards, the Talun, units
//   behind Thunderbolt host cards, their modules), idle and while an update's display runs, against
//   a bare JUCE window that runs an empty 16 ms timer.
// A summary table follows Google Benchmark's own output. Run it on a quiet machine: the load
// average is printed with the figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainAppWindow.h"
#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/download/DownloadSettings.h"
#include "app/rows/DeviceRow.h"
#include "app/update/UpdateHooks.h"
#include "bench/PcieRoutineRun.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/ProgrammingThread.h"
#include "sim/driver/DriverScenario.h"
#include "sim/driver/SimulatedDriver.h"
#include "sim/driver/UnitScenario.h"
#include "sim/scenario/ScenarioFile.h"
#include "support/MainComponentTestAccess.h"
#include "support/TempFolder.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>

namespace juce
{
// The framework's own step of its message loop (juce_events, Linux).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce


namespace
{
constexpr int kIdleMs = 10000;
constexpr size_t kImageBytes = 4 * 1024 * 1024;
using bench::kDx16eDeviceId;
constexpr int kRowsWanted = 12;

// Every kind of row: PCI Express cards, the Talun, and three Thunderbolt host cards with a Vanto
// (VC-MADI module), a Quenda (VM-DIG in slot 4) and an Orelle 16 (VC-HD module) behind them.
const char* const kScenario = R"(driver version=2.0.24b date=2025-09-11
adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=2
adapter 1 id=0x0061 serial=0x613c2567 firmware=2.3 date=2024-11-20 pcb=1 prom=2
adapter 2 id=0x0029 serial=0x29100002 firmware=6.5 date=2024-03-05 pcb=2 prom=2
adapter 3 id=0x0033 serial=0x33100004 firmware=3.1 date=2023-10-01 pcb=1 prom=2
adapter 4 id=0x3114 serial=0x14512007 firmware=6.7 date=2025-02-14 pcb=3 prom=2
adapter 5 id=0x6016 serial=0x16512008 firmware=1.5 date=2025-03-01 pcb=3 prom=2
adapter 6 id=0x2614 serial=0x26512009 firmware=6.7 date=2025-02-14 pcb=3 prom=2
unit 4 profile=vanto-pcb4-fw5 module=19 module-firmware=6.0 module-pcb=1
unit 5 profile=quenda-vmdig module=0x16 module-firmware=1.0 module-pcb=1 vmdig-firmware=2
unit 6 profile=orelle16 module=24 module-firmware=3.0 module-pcb=1 serial-unit=0x125
pcie-timeline erase-ms=0 step-ms=0 verify-ms=0
)";

// Images in the data folder, found by their names, so that the rows offer an update.
const char* const kSmallImages[] = { "TALU0204A.bin", "X29E0606B.bin", "VANT0600D.bin", "VCMA0700A.bin",
                                     "QBT00400A.bin", "OLF018B.bin",   "VCHD0400A.bin" };

double processCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double loadAverage()
{
    double load[1]{};
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

// A bare Xvfb has no window manager, so the window-manager atoms do not exist yet, and the
// framework reads window properties by them: name them first, as a window manager would.
void internWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (const char* name : { "WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW" })
            XInternAtom (display, name, False);
        XCloseDisplay (display);
    }
}

// The message loop as the program runs it: each step waits for the next event or message. (The
// framework's timed loop polls every millisecond instead, which would cost more than the window.)
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, ms + 1000);
}

// The process's CPU time while the message loop runs for the given time, in % of one core.
double cpuPercentWhilePumping (int ms)
{
    const double before = processCpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pump (ms);
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return 100.0 * (processCpuSeconds() - before) / wallSeconds;
}

// The reference: a JUCE window whose component runs a 16 ms timer that does nothing.
class BareWindow final : public juce::DocumentWindow
{
public:
    BareWindow() : juce::DocumentWindow ("bare", juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&content, true);
        centreWithSize (1024, 768);
        setVisible (true);
    }

private:
    struct Content final : public juce::Component, private juce::Timer
    {
        Content()
        {
            setSize (1024, 768);
            startTimer (16);
        }
        void timerCallback() override {}
    } content;
};

// A programming thread for the display's cost alone: it walks the card's stages, one step every
// 250 ms, and ends when told.
class DisplayOnlyThread final : public ProgrammingThread
{
public:
    explicit DisplayOnlyThread (DeviceRow* row) : ProgrammingThread (row, NotStarted{})
    {
        startThread();
    }
    ~DisplayOnlyThread() override
    {
        stopThread (2000);
    }

    void run() override
    {
        m_nStatus = PROGRAMSTATUS_PROGRAMMING;
        for (uint8_t step = 0; ! threadShouldExit(); step = (uint8_t) ((step + 1) % 8))
        {
            m_pDevice->pcieState = (uint8_t) (1 + step / 3);
            m_pDevice->pcieProgress = step;
            wait (250);
        }
    }
};

struct Figures
{
    double bareIdle = -1, rowsIdle = -1, displayRunning = -1;
    double windowUpdateMs = -1, routineMs = -1;
    int rows = 0;
    double loadBefore = -1;
};
Figures figures;

// The simulated driver, a private home with the images, and the program's window on them.
struct World
{
    World()
    {
        std::string error;
        for (const auto& line : sim::parseScenario (kScenario))
        {
            std::shared_ptr<sim::SimUnit> unit;
            int adapter = 0;
            const bool ok = line.keyword == "unit" ? sim::applyUnitLine (driver, line, unit, adapter, error)
                                                   : sim::applyDriverLine (driver, line, error);
            if (! ok)
                std::fprintf (stderr, "window_update: %s\n", error.c_str());
            if (unit != nullptr)
                units.push_back (unit);
        }
        ready = driver.start();

        auto folder = dataFolder();
        folder.createDirectory();
        juce::MemoryBlock big (kImageBytes);
        for (size_t i = 0; i < big.getSize(); ++i)
            big[i] = (char) (i * 7 + 3);
        folder.getChildFile ("X16E0606B.bin").replaceWithData (big.getData(), big.getSize());
        juce::MemoryBlock small (65536, true);
        for (const char* name : kSmallImages)
            folder.getChildFile (name).replaceWithData (small.getData(), small.getSize());

        UpdateHooks answered;
        answered.warning = [] (const juce::String&, const juce::String&) {};
        answered.confirm = [] (const juce::String&, const juce::String&, const juce::String&) { return true; };
        answered.makeThread = [this] (DeviceRow* row) -> std::unique_ptr<ProgrammingThread>
        {
            if (displayOnly)
                return std::make_unique<DisplayOnlyThread> (row);
            return std::make_unique<ProgrammingThread> (row);
        };
        answered.quit = [] (int) {};
        setUpdateHooks (std::move (answered));
    }

    ~World()
    {
        window.reset();
        setUpdateHooks ({});
        driver.stop();
    }

    MainComponent& component()
    {
        return *window->getMainComponent();
    }
    juce::OwnedArray<DeviceRow>& rows()
    {
        return MainComponentTestAccess::rows (component());
    }

    // The window, once its scan has listed every row and the DX16e row offers its update.
    DeviceRow* openWindow()
    {
        if (window == nullptr)
        {
            window = std::make_unique<MainAppWindow> ("TyvoFirmware 1.0.7");
            pumpUntil ([this] { return dx16eRow() != nullptr && dx16eRow()->actionButton->getButtonText() == "Update"; }, 30000);
            pump (1000); // the start-up work settles
        }
        return dx16eRow();
    }

    DeviceRow* dx16eRow()
    {
        if (rows().size() < kRowsWanted)
            return nullptr;
        for (auto* row : rows())
            if (row->deviceId == kDx16eDeviceId && isCardRow (*row))
                return row;
        return nullptr;
    }

    // Clicks the row's button as a user would and runs the window until the run has ended.
    bool runUpdate (DeviceRow& row, const std::function<void()>& whileRunning = {})
    {
        row.done = false;
        row.actionButton->setEnabled (true);
        row.actionButton->triggerClick();
        if (! pumpUntil ([this] { return MainComponentTestAccess::thread (component()) != nullptr; }, 5000))
            return false;
        if (whileRunning)
            whileRunning();
        return pumpUntil ([&row] { return row.done; }, 60000) && row.actionButton->getButtonText() == "Complete";
    }

    TempFolder home;
    ScopedEnv homeEnv{ "HOME", home.path };
    ScopedEnv dataEnv{ "XDG_DATA_HOME", std::nullopt };
    TempFolder driverFolder;
    ScopedEnv driverEnv{ "TYVO_DRIVER_DIR", driverFolder.path };
    sim::SimulatedDriver driver{ driverFolder.path, 0 };
    std::vector<std::shared_ptr<sim::SimUnit>> units;
    bool ready = false;
    bool displayOnly = false;
    std::unique_ptr<MainAppWindow> window;
};
World* world = nullptr;

void BareWindowIdle (benchmark::State& state)
{
    for (auto _ : state)
    {
        BareWindow window;
        pump (500);
        figures.bareIdle = cpuPercentWhilePumping (kIdleMs);
    }
    state.counters["cpu_percent"] = figures.bareIdle;
}
BENCHMARK (BareWindowIdle)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void WindowIdleWithRows (benchmark::State& state)
{
    if (world->openWindow() == nullptr)
        return state.SkipWithError ("the window did not list its rows");
    for (auto _ : state)
        figures.rowsIdle = cpuPercentWhilePumping (kIdleMs);
    figures.rows = world->rows().size();
    state.counters["cpu_percent"] = figures.rowsIdle;
    state.counters["rows"] = figures.rows;
}
BENCHMARK (WindowIdleWithRows)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void WindowWhileDisplayRuns (benchmark::State& state)
{
    auto* row = world->openWindow();
    if (row == nullptr)
        return state.SkipWithError ("the window did not list its rows");
    world->displayOnly = true;
    for (auto _ : state)
    {
        const bool ended = world->runUpdate (*row,
                                             []
                                             {
                                                 figures.displayRunning = cpuPercentWhilePumping (kIdleMs);
                                                 MainComponentTestAccess::thread (world->component())->m_nStatus = PROGRAMSTATUS_COMPLETE;
                                             });
        if (! ended)
            state.SkipWithError ("the display did not end the run");
    }
    world->displayOnly = false;
    state.counters["cpu_percent"] = figures.displayRunning;
}
BENCHMARK (WindowWhileDisplayRuns)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void PcieUpdateFromWindow (benchmark::State& state)
{
    auto* row = world->openWindow();
    if (row == nullptr)
        return state.SkipWithError ("the window did not list its rows");
    for (auto _ : state)
        if (! world->runUpdate (*row))
        {
            state.SkipWithError ("the update did not complete");
            break;
        }
    world->driver.clearRequests();
    world->driver.clearImages();
}
BENCHMARK (PcieUpdateFromWindow)->Iterations (10)->Unit (benchmark::kMillisecond)->UseRealTime();

void PcieRoutineAlone (benchmark::State& state)
{
    CMixerAPI mixer;
    if (mixer.Open() != 0)
        return state.SkipWithError ("the simulated driver did not open");
    std::vector<uint8_t> image (kImageBytes);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7 + 3);
    DeviceRow row;
    bench::preparePcieRow (row, mixer, image);
    for (auto _ : state)
    {
        if (! bench::runPcieRoutine (row))
        {
            state.SkipWithError ("the run did not complete");
            break;
        }
    }
    world->driver.clearRequests();
    world->driver.clearImages();
    mixer.CloseMixerDevice();
}
BENCHMARK (PcieRoutineAlone)->Iterations (10)->Unit (benchmark::kMillisecond)->UseRealTime();

// Google Benchmark's report, kept for the summary table.
class Collector final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const double ms = run.GetAdjustedRealTime(); // in the benchmark's unit, milliseconds
            if (run.run_name.function_name == "PcieUpdateFromWindow")
                figures.windowUpdateMs = ms;
            else if (run.run_name.function_name == "PcieRoutineAlone")
                figures.routineMs = ms;
        }
        ConsoleReporter::ReportRuns (runs);
    }
};

void printSummary()
{
    std::printf ("\n%-52s %14s %14s\n", "", "the program", "reference");
    std::printf ("%-52s %11.1f ms %11.1f ms  (the routine alone; window overhead %.1f ms)\n",
                 "whole PCIe update of 4 MiB from the row's button", figures.windowUpdateMs, figures.routineMs,
                 figures.windowUpdateMs - figures.routineMs);
    std::printf ("%-52s %12.2f %% %12.2f %%  (a bare JUCE window, empty 16 ms timer)\n",
                 ("idle CPU over 10 s, " + std::to_string (figures.rows) + " rows").c_str(), figures.rowsIdle, figures.bareIdle);
    std::printf ("%-52s %12.2f %% %12.2f %%\n", "CPU over 10 s while an update's display runs", figures.displayRunning, figures.bareIdle);
    std::printf ("load average: %.2f before, %.2f after\n", figures.loadBefore, loadAverage());
}
} // namespace

int main (int argc, char** argv)
{
    // The window's catalog request goes to a loopback port where nothing listens.
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
    benchmark::Initialize (&argc, argv);
    XvfbServer xvfb;
    if (! xvfb.running())
    {
        std::fprintf (stderr, "window_update: Xvfb did not start\n");
        return 1;
    }
    internWindowManagerAtoms();
    figures.loadBefore = loadAverage();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        {
            World w;
            world = &w;
            if (! w.ready)
            {
                std::fprintf (stderr, "window_update: the simulated driver did not start\n");
                result = 1;
            }
            else
            {
                Collector reporter;
                benchmark::RunSpecifiedBenchmarks (&reporter);
                printSummary();
            }
            world = nullptr;
        }
    }
    benchmark::Shutdown();
    return result;
}
