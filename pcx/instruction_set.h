// Which instructions the hot loops may use beyond the target's own. The shipped library asks the
// processor (instruction_set.cpp); the test build links a choice that a test can set, so that
// every variant runs under test on a machine that has them all.
#pragma once

#include <cstdint>

enum class InstructionSet : uint8_t {
    Baseline,  // what the library is compiled for
    Avx2,      // x86-64 with AVX2 (and so SSSE3), where the processor and the system allow it
};

InstructionSet ChosenInstructionSet();
