#include "pcx/instruction_set.h"

InstructionSet ChosenInstructionSet() {
#if defined(__x86_64__)
    // Reads what the compiler's runtime found at load time: AVX2 in the processor, and its
    // registers saved by the system.
    return __builtin_cpu_supports("avx2") ? InstructionSet::Avx2 : InstructionSet::Baseline;
#else
    return InstructionSet::Baseline;
#endif
}
