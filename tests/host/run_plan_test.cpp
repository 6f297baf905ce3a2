// How a run shares its threads and read-ahead among the inputs converted at once.
#include "host/pcxconvert/run_plan.h"

#include <gtest/gtest.h>

namespace hosttest {
namespace {

using pcxhost::PlanRun;
using pcxhost::RunPlan;

TEST(RunPlan, ThreadsGoToInputsFirstAndTheReadAheadIsSharedOut) {
    constexpr std::size_t kMiB = 1 << 20;
    struct Case {
        unsigned threads;
        std::size_t inputs;
        bool inOrder;
        RunPlan plan;
    };
    for (const Case& c : {
             Case{1, 64, false, {1, 1, kMiB}},
             Case{4, 64, false, {4, 1, kMiB}},
             Case{15, 64, false, {15, 1, 4 * kMiB / 15}},
             Case{64, 100, false, {64, 1, 128 << 10}},  // never under the least read-ahead
             Case{15, 2, false, {2, 7, 2 * kMiB / 2}},
             Case{15, 1, false, {1, 15, kMiB}},
             Case{15, 64, true, {1, 15, kMiB}},  // one input at a time, in order
             Case{0, 3, false, {1, 1, kMiB}},    // no threads is one
             Case{8, 0, false, {1, 8, kMiB}},
         }) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.inputs << " inputs");
        const RunPlan plan = PlanRun(c.threads, c.inputs, c.inOrder);
        EXPECT_EQ(plan.inputsAtOnce, c.plan.inputsAtOnce);
        EXPECT_EQ(plan.bandThreads, c.plan.bandThreads);
        EXPECT_EQ(plan.readAhead, c.plan.readAhead);
    }
}

}  // namespace
}  // namespace hosttest
