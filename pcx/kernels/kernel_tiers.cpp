#include "pcx/kernels/kernel_tiers.h"

#include <array>

namespace {

bool AlwaysRuns() {
    return true;
}

constexpr std::array kTiers = {
    KernelTier{InstructionSet::Baseline, "baseline", &kBaselineKernels, AlwaysRuns},
#if defined(__x86_64__)
    KernelTier{InstructionSet::Avx2, "avx2", &kAvx2Kernels, Avx2RunsHere},
    KernelTier{InstructionSet::Avx512, "avx512", &kAvx512Kernels, Avx512RunsHere},
#endif
};

}  // namespace

std::span<const KernelTier> KernelTiers() {
    return kTiers;
}

const KernelTier& TierOf(InstructionSet set) {
    for (const KernelTier& tier : kTiers)
        if (tier.set == set) return tier;
    return kTiers.front();
}

const KernelTier& WidestRunnableTier() {
    for (auto tier = kTiers.rbegin(); tier != kTiers.rend(); ++tier)
        if (tier->runsHere()) return *tier;
    return kTiers.front();
}
