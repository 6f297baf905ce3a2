/*
 * Splits threads and read-ahead among the inputs converted at once: 8 threads over 3 inputs give
 * each 2 band threads.
 */
#include "host/pcxconvert/run_plan.h"

#include <algorithm>

namespace pcxhost {

RunPlan PlanRun(unsigned threads, std::size_t inputs, bool inOrder) {
    threads = std::max(1u, threads);
    RunPlan plan;
    // At least 1 even without inputs, as the divisions below need.
    plan.inputsAtOnce =
        inOrder ? 1u : static_cast<unsigned>(std::clamp<std::size_t>(inputs, 1, threads));
    plan.bandThreads = std::max(1u, threads / plan.inputsAtOnce);
    plan.readAhead = std::clamp(kRunReadAhead / plan.inputsAtOnce, kLeastReadAhead,
                                PosixBlockFile::kDefaultReadAhead);
    return plan;
}

}  // namespace pcxhost
