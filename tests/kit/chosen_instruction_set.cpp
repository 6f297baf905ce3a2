// The test build's instruction set: the machine's own, until a test chooses another it can run.
#include "chosen_instruction_set.h"

#include <atomic>

namespace {

std::atomic<InstructionSet>& Chosen() {
    // Being local to the function, it is initialised at the first call, whatever the order in
    // which other files' statics are built.
    static std::atomic<InstructionSet> chosen{testcpu::MachineChoice()};
    return chosen;
}

}  // namespace

InstructionSet ChosenInstructionSet() {
    // Relaxed order is enough because no other data is published through this value.
    return Chosen().load(std::memory_order_relaxed);
}

namespace testcpu {

std::vector<InstructionSet> Runnable() {
    std::vector<InstructionSet> sets;
    // Relies on the enumerators being consecutive, and on a machine running every set below its
    // own choice.
    for (auto set = static_cast<uint8_t>(InstructionSet::Baseline);
         set <= static_cast<uint8_t>(MachineChoice()); ++set)
        sets.push_back(static_cast<InstructionSet>(set));
    return sets;
}

InstructionSet MachineChoice() {
    return ProcessorInstructionSet();
}

void Choose(InstructionSet set) {
    Chosen().store(set, std::memory_order_relaxed);
}

std::string Name(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return "baseline";
        case InstructionSet::Avx2:
            return "avx2";
        case InstructionSet::Avx512:
            return "avx512";
    }
    return "unknown";
}

}  // namespace testcpu
