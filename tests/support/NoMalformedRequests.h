#pragma once

// The check every test that uses the simulated driver ends with: the program sent nothing the
// driver's formats forbid. A test that sends a malformed request on purpose checks it was noted and
// clears the simulator's record of it first.

#include <gtest/gtest.h>

#include "sim/driver/SimulatedDriver.h"

inline ::testing::AssertionResult noMalformedRequests (sim::SimulatedDriver& driver)
{
    const auto malformed = driver.malformedRequests();
    if (malformed.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << malformed.size() << " malformed driver request(s):";
    for (const auto& r : malformed)
        failure << "\n  " << r.describe();
    return failure;
}
