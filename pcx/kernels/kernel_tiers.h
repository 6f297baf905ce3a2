// The one table of kernel sets, one entry per instruction set. Adding a set is a file of its
// kernels and an entry here (and its processor check in tier_choice.h).
#pragma once

#include <span>

#include "pcx/kernels/kernels.h"

struct KernelTier {
    InstructionSet set;
    const char* name;  // as PCXFILTER_CPU names it
    const Kernels* kernels;
    bool (*runsHere)();  // the processor and the system support the set
};

// Every set built into the library, the baseline first and the widest last.
std::span<const KernelTier> KernelTiers();

// The entry of `set`; the baseline's when the library holds no such set.
const KernelTier& TierOf(InstructionSet set);

// Each kernel file defines its set.
extern const Kernels kBaselineKernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
