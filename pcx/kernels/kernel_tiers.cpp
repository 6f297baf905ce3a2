/*
 * Builds the table of kernel sets at compile time; the processor is asked only when an entry's
 * runsHere is called.
 */
#include "pcx/kernels/kernel_tiers.h"

#include <array>

namespace {

// The set is a template argument because runsHere points to a function without parameters.
template <InstructionSet kSet>
bool RunsHere() {
    return ProcessorRuns(kSet);
}

template <InstructionSet kSet>
constexpr KernelTier Tier(const Kernels& kernels) {
    return {kSet, TierName(kSet), &kernels, RunsHere<kSet>};
}

constexpr std::array kTiers = {
    Tier<InstructionSet::Baseline>(kBaselineKernels),
#if defined(__x86_64__)
    Tier<InstructionSet::Avx2>(kAvx2Kernels),
    Tier<InstructionSet::Avx512>(kAvx512Kernels),
#endif
};

}  // namespace

std::span<const KernelTier> KernelTiers() {
    return kTiers;
}

const KernelTier& TierOf(InstructionSet set) {
    for (const KernelTier& tier : kTiers)
        if (tier.set == set) return tier;
    // Reached for Avx2 off x86-64, so the baseline must stay first in the table.
    return kTiers.front();
}
