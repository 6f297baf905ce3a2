// The test build's instruction set: the machine's own, until a test chooses another it can run.
#include "chosen_instruction_set.h"

#include <atomic>

namespace {

bool MachineHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<InstructionSet>& Chosen() {
    static std::atomic<InstructionSet> chosen{testcpu::MachineChoice()};
    return chosen;
}

}  // namespace

InstructionSet ChosenInstructionSet() {
    return Chosen().load(std::memory_order_relaxed);
}

namespace testcpu {

std::vector<InstructionSet> Runnable() {
    std::vector<InstructionSet> sets{InstructionSet::Baseline};
    if (MachineHasAvx2()) sets.push_back(InstructionSet::Avx2);
    return sets;
}

InstructionSet MachineChoice() {
    return MachineHasAvx2() ? InstructionSet::Avx2 : InstructionSet::Baseline;
}

void Choose(InstructionSet set) {
    Chosen().store(set, std::memory_order_relaxed);
}

std::string Name(InstructionSet set) {
    return set == InstructionSet::Avx2 ? "avx2" : "baseline";
}

}  // namespace testcpu
