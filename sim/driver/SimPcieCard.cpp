/*
 * Derives the simulated card's MISTAT value from the time since start() alone: nothing runs in the
 * background, and each read recomputes the step from the timeline's durations. Stall and fail
 * settings cap the step, and fail also sets bit 13. The PROM selection adds bit 14 in every state,
 * idle included.
 */
#include "sim/driver/SimPcieCard.h"

namespace sim
{
namespace
{
constexpr int kDoneStep = 9;

// Step 0 erase, 1-7 programming with progress 0-6, 8 verify, 9 done.
uint32_t stepValue (int step)
{
    if (step == 0)
        return 1u << 8;
    if (step <= 7)
        return 2u << 8 | (uint32_t) (step - 1) << 10;
    if (step == 8)
        return 3u << 8 | 7u << 10;
    return 7u << 10;
}
} // namespace

void SimPcieCard::start (uint32_t nowMs, const SimPcieTimeline& t)
{
    active = true;
    aborted = false;
    startMs = nowMs;
    timeline = t;
}

uint32_t SimPcieCard::mistat (uint32_t nowMs, bool prom2Selected) const
{
    const uint32_t prom = prom2Selected ? 1u << 14 : 0u;
    if (! active || aborted)
        return prom;

    // pass consumes one duration per step while time remains. With 400 ms each, 1000 ms passes the
    // erase and one programming step, giving step 2.
    uint32_t elapsed = nowMs - startMs;
    int step = 0;
    const auto pass = [&elapsed, &step] (uint32_t duration)
    {
        if (elapsed < duration)
            return false;
        elapsed -= duration;
        ++step;
        return true;
    };
    if (pass (timeline.eraseMs))
    {
        int programming = 0;
        while (programming < 7 && pass (timeline.stepMs))
            ++programming;
        if (programming == 7)
            pass (timeline.verifyMs);
    }
    if (timeline.stallAtStep >= 0 && step > timeline.stallAtStep)
        step = timeline.stallAtStep;
    // A failed card stays where it failed.
    if (timeline.failAtStep >= 0 && step > timeline.failAtStep)
        step = timeline.failAtStep;

    uint32_t value = stepValue (step < kDoneStep ? step : kDoneStep) | prom;
    if (timeline.failAtStep >= 0 && step >= timeline.failAtStep)
        value |= 1u << 13;
    return value;
}
} // namespace sim
