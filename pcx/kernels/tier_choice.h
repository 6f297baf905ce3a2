// The instruction-set tiers, what the processor runs of them, and the rule that chooses one for a
// whole process: the widest tier the processor runs, lowered, never raised, by the environment
// variable PCXFILTER_CPU (baseline, avx2 or avx512, in any case). Header-only and free of the
// library's state, so that a host that loads the library and has kernels of its own (the palette
// expansion of the host kit) follows the same rule and names the same tier.
#pragma once

#include <array>
#include <cstdint>

// Instruction-set tiers, from the one every processor runs to the widest.
enum class InstructionSet : uint8_t {
    Baseline,  // what the library is compiled for
    Avx2,      // x86-64 with AVX2
    Avx512,    // x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2, and GFNI
};

inline constexpr const char* kTierVariable = "PCXFILTER_CPU";

inline constexpr std::array<InstructionSet, 3> kInstructionSets = {
    InstructionSet::Baseline, InstructionSet::Avx2, InstructionSet::Avx512};

// The name PCXFILTER_CPU gives the tier, and `pcxconvert --version` prints.
constexpr const char* TierName(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return "baseline";
        case InstructionSet::Avx2:
            return "avx2";
        case InstructionSet::Avx512:
            return "avx512";
    }
    return "baseline";
}

// True when the processor has the tier's instructions and the system saves their registers (as
// the compiler's runtime found at load time). Every processor with the AVX-512 tier has AVX2.
inline bool ProcessorRuns(InstructionSet set) {
#if defined(__x86_64__)
    switch (set) {
        case InstructionSet::Baseline:
            return true;
        case InstructionSet::Avx2:
            return __builtin_cpu_supports("avx2");
        case InstructionSet::Avx512:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                   __builtin_cpu_supports("gfni");
    }
    return false;
#else
    return set == InstructionSet::Baseline;
#endif
}

// What PCXFILTER_CPU asks for: the widest tier it allows, and whether its value names a tier (an
// absent or empty value allows every tier and is known).
struct TierLimit {
    InstructionSet widest = InstructionSet::Avx512;
    bool known = true;
};

constexpr bool SameNameInAnyCase(const char* value, const char* name) {
    for (; *name != '\0'; ++value, ++name) {
        const char c =
            *value >= 'A' && *value <= 'Z' ? static_cast<char>(*value - 'A' + 'a') : *value;
        if (c != *name) return false;
    }
    return *value == '\0';
}

constexpr TierLimit ReadTierLimit(const char* value) {
    if (value == nullptr || *value == '\0') return {};
    for (InstructionSet set : kInstructionSets)
        if (SameNameInAnyCase(value, TierName(set))) return {set, true};
    return {InstructionSet::Avx512, false};
}

// The widest tier up to the limit that `runs` says runs here; the baseline always does. A test
// passes its own `runs` to stand for a processor without some tier.
inline InstructionSet ChooseTier(TierLimit limit, bool (*runs)(InstructionSet) = ProcessorRuns) {
    for (auto set = kInstructionSets.rbegin(); set != kInstructionSets.rend(); ++set)
        if (*set <= limit.widest && runs(*set)) return *set;
    return InstructionSet::Baseline;
}
