// Runs a program in a process of its own and reports its peak memory, as the kernel counts it
// for a child (the largest resident set it reached).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

struct MeasuredRun {
    int exitStatus = -1;  // -1 when it died of a signal
    int signal = 0;
    std::string output;  // standard output and standard error, as they came
    uint64_t peakBytes = 0;
};

// Runs `argv` (argv[0] a path) with `environment` ("NAME=value") set over this process's,
// standard input read from `input` (-1: empty). `capBytes`, when not 0, limits its address space
// to protect the machine from a program that would run away: keep it far above what is measured,
// so that what is measured is not cut short by it.
MeasuredRun RunMeasured(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {}, int input = -1,
                        uint64_t capBytes = 0);

}  // namespace hosttest
