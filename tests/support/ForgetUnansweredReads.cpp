// Linked into every test program that reaches remote units: each test starts with no read of any
// target unanswered, whatever an earlier test left, so that tests pass in any order. A test that
// stands for a rescan keeps its marks within itself.

#include <gtest/gtest.h>

#include "device/sysex/UnansweredReads.h"

namespace
{
class ForgetUnansweredReads final : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override
    {
        UnansweredReads::ForgetAll();
    }
};

const bool installed = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new ForgetUnansweredReads);
    return true;
}();
} // namespace
