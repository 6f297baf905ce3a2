// The test build's kernels: the machine's own choice, until a test chooses another set it can run.
#include "tests/kit/chosen_kernels.h"

#include <atomic>
#include <cstdlib>

#include "pcx/kernels/kernel_tiers.h"

namespace {

std::atomic<InstructionSet>& Chosen() {
    static std::atomic<InstructionSet> chosen{testcpu::MachineChoice()};
    return chosen;
}

}  // namespace

const Kernels& ChosenKernels() {
    return *TierOf(Chosen().load(std::memory_order_relaxed)).kernels;
}

namespace testcpu {

std::vector<InstructionSet> Runnable() {
    std::vector<InstructionSet> sets;
    for (const KernelTier& tier : KernelTiers())
        if (tier.runsHere()) sets.push_back(tier.set);
    return sets;
}

InstructionSet MachineChoice() {
    return TierOf(ChooseTier(ReadTierLimit(std::getenv(kTierVariable)))).set;
}

void Choose(InstructionSet set) {
    Chosen().store(set, std::memory_order_relaxed);
}

std::string Name(InstructionSet set) {
    return TierName(set);
}

}  // namespace testcpu
