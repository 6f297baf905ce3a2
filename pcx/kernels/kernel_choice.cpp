// The shipped library's kernels: the widest set the processor runs, chosen once per process.
#include "pcx/kernels/kernel_tiers.h"

const Kernels& ChosenKernels() {
    static const Kernels* const chosen = WidestRunnableTier().kernels;
    return *chosen;
}
