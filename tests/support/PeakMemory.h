#pragma once

// How far this process's resident memory grew from the object's making to its highest point since,
// and how long a step took, so that a test can bound what a step costs.

#include <fstream>
#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

class PeakMemory
{
public:
    PeakMemory()
    {
        std::ofstream ("/proc/self/clear_refs") << "5"; // restarts the high-water mark
        start = statusBytes ("VmRSS:");
    }
    juce::int64 growth() const
    {
        return statusBytes ("VmHWM:") - start;
    }

private:
    static juce::int64 statusBytes (const char* key)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith (key))
                return line.fromFirstOccurrenceOf (key, false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }

    juce::int64 start = 0;
};

// What a step cost: its time and how far memory grew while it ran, under a fault the system
// shows meanwhile (a full disk, a failing close), if any.
struct StepCost
{
    juce::uint32 ms = 0;
    juce::int64 grewBytes = 0;

    juce::String text() const
    {
        return juce::String (ms) + " ms, " + juce::String (grewBytes >> 20) + " MiB";
    }
};

using Fault = std::function<std::shared_ptr<void>()>;

inline StepCost measuredStep (const std::function<void()>& step, const Fault& fault = {})
{
    const PeakMemory memory;
    const auto started = juce::Time::getMillisecondCounter();
    {
        const auto held = fault ? fault() : nullptr;
        step();
    }
    return { juce::Time::getMillisecondCounter() - started, memory.growth() };
}

// What refusing an archive from its directory may cost at most: it is neither held in memory nor
// resolved entry by entry. Unbounded, the worst took seconds and hundreds of MiB.
inline constexpr juce::uint32 kRefusalMs = 2000;
inline constexpr juce::int64 kRefusalBytes = (juce::int64) 64 << 20;
