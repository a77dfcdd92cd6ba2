#pragma once

// A fixture base whose suite runs on a private X server of its own: the widgets of its tests open
// that display, never whatever server another program runs on ":0". A fixture that needs more at
// suite start calls XvfbSuite::SetUpTestSuite() first; each SetUp asserts xvfb->running().

#include <memory>

#include <gtest/gtest.h>

#include "support/XvfbServer.h"

class XvfbSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xvfb = std::make_unique<XvfbServer>();
    }
    static void TearDownTestSuite()
    {
        xvfb.reset();
    }

    static inline std::unique_ptr<XvfbServer> xvfb;
};
