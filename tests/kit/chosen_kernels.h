// Control of the test build's kernels. The library asks ChosenKernels() (pcx/kernels/kernels.h)
// which set of hot loops to run; the test build links this choice in place of the processor's, so
// that a test can run every set this machine can.
//
// Typical use:
//     for (InstructionSet set : testcpu::Runnable()) {
//         testcpu::Guard chosen(set);
//         ... decode, and compare with the plain rule ...
//     }
#pragma once

#include <string>
#include <vector>

#include "pcx/kernels/kernels.h"

namespace testcpu {

// The sets built into the library that this machine runs, the baseline first.
std::vector<InstructionSet> Runnable();

// The set the shipped library would choose here: the widest of Runnable() that PCXFILTER_CPU
// allows. The choice starts so.
InstructionSet MachineChoice();

// From now on the library uses `set`, which must be runnable.
void Choose(InstructionSet set);

std::string Name(InstructionSet set);

// Chooses `set`, and goes back to the machine's own choice on destruction.
struct Guard {
    explicit Guard(InstructionSet set) { Choose(set); }
    ~Guard() { Choose(MachineChoice()); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace testcpu
