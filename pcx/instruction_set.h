// Which instructions the hot loops may use beyond the target's own. The shipped library asks the
// processor (instruction_set.cpp); the test build links a choice that a test can set, so that
// every variant runs under test on a machine that has them all.
#pragma once

#include <cstdint>

// Each set includes the ones before it.
enum class InstructionSet : uint8_t {
    Baseline,  // what the library is compiled for
    Avx2,      // x86-64 with AVX2 (and so SSSE3), where the processor and the system allow it
    Avx512,    // and AVX-512 F, BW, VL, VBMI and VBMI2, with the system saving their registers
};

InstructionSet ChosenInstructionSet();

// The best set this processor and its system run. It reads what the compiler's runtime found
// at load time, which includes whether the system saves the wider registers.
inline InstructionSet ProcessorInstructionSet() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx2"))
        return InstructionSet::Avx512;
    if (__builtin_cpu_supports("avx2")) return InstructionSet::Avx2;
#endif
    return InstructionSet::Baseline;
}
