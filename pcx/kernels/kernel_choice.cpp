// The shipped library's kernels: the widest set the processor runs and PCXFILTER_CPU allows,
// chosen once per process. A value that names no tier is reported once and allows every tier.
#include <cstdio>
#include <cstdlib>

#include "pcx/kernels/kernel_tiers.h"

const Kernels& ChosenKernels() {
    static const Kernels* const chosen = [] {
        const char* value = std::getenv(kTierVariable);
        const TierLimit limit = ReadTierLimit(value);
        const InstructionSet set = ChooseTier(limit);
        if (!limit.known)
            std::fprintf(stderr,
                         "pcxfilter: warning: %s=%s is none of baseline, avx2, avx512; using %s\n",
                         kTierVariable, value, TierName(set));
        return TierOf(set).kernels;
    }();
    return *chosen;
}
