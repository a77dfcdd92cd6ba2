#include "lookandfeel/ProgressAnimation.h"

namespace
{
constexpr juce::uint32 msPerDegree = 10;
constexpr juce::uint32 msPerStripePixel = 15;

// The arc grows from a short head to most of the ring in the second quarter of a turn and shrinks
// back in the second half.
constexpr float headDegrees = 22.5f;
constexpr float growthDegrees = 315.0f;
constexpr float extraTurnsPerCycle = 2.25f;
} // namespace

SpinnerArc spinnerArcAt (juce::uint32 millisecondCounter)
{
    const auto rotation = (float) ((millisecondCounter / msPerDegree) % 360);
    const auto n = rotation / 360.0f;

    SpinnerArc arc;
    arc.startDegrees = rotation;
    arc.endDegrees = rotation + headDegrees;

    if (n >= 0.25f && n < 0.5f)
    {
        arc.endDegrees = rotation + headDegrees + growthDegrees * (4.0f * n - 1.0f);
    }
    else if (n >= 0.5f)
    {
        arc.endDegrees = rotation + headDegrees + growthDegrees;
        arc.startDegrees = arc.endDegrees - headDegrees - growthDegrees * (1.0f - (2.0f * n - 1.0f));
    }

    arc.rotationRadians = n * juce::MathConstants<float>::pi * extraTurnsPerCycle;
    return arc;
}

int stripeOffsetAt (juce::uint32 millisecondCounter, int stripeWidth)
{
    if (stripeWidth <= 0)
        return 0;

    return (int) ((millisecondCounter / msPerStripePixel) % (juce::uint32) stripeWidth);
}
