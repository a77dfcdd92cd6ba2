#pragma once

// The moving parts of the progress drawings as pure functions of the millisecond counter, so that
// any frame can be computed, and checked, without waiting for it.

#include <juce_core/juce_core.h>

// The coloured arc of the spinning ring: it runs from startDegrees to endDegrees on the ring, and
// the whole arc is then turned by rotationRadians about the ring's centre.
struct SpinnerArc
{
    float startDegrees = 0.0f;
    float endDegrees = 0.0f;
    float rotationRadians = 0.0f;
};

SpinnerArc spinnerArcAt (juce::uint32 millisecondCounter);

// How far the stripes of an indeterminate bar have moved left: one pixel every 15 ms, repeating
// after one stripe.
int stripeOffsetAt (juce::uint32 millisecondCounter, int stripeWidth);
