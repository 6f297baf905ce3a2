// Runs pcxconvert as a separate program, as a user does, and collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it died of a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs pcxconvert with `arguments` in the folder `workingFolder`, standard input empty.
ProgramResult RunPcxconvert(const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder);

// The same, with standard output sent to the file `standardOutput` (opened for writing).
ProgramResult RunPcxconvertWritingTo(const std::string& standardOutput,
                                     const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder);

// The same, with standard input read from the descriptor `standardInput`.
ProgramResult RunPcxconvertReading(int standardInput, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder);

// The same, with `input` fed to standard input through a pipe.
ProgramResult RunPcxconvertFedWith(const std::vector<uint8_t>& input,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder);

// The same, but its standard output is a pipe that is closed once `bytes` have come through,
// as `head -c` does; `out` holds at least those bytes.
ProgramResult RunPcxconvertUntilOutputHas(std::size_t bytes,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder);

// The same, with standard error a terminal (what the program writes there is `err`, with the
// terminal's "\r\n" for each newline) and standard input a pipe that is fed `input` only
// once `pause` has passed.
ProgramResult RunPcxconvertOnTerminal(const std::vector<uint8_t>& input,
                                      std::chrono::milliseconds pause,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingFolder);

struct TimedResult : ProgramResult {
    bool inTime = false;  // it ended by itself before the limit
};

// The same as RunPcxconvert, but the program is killed once `limit` has passed.
TimedResult RunPcxconvertWithin(std::chrono::seconds limit,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder);

// Starts pcxconvert without waiting; its output goes nowhere. WaitFor collects its end.
pid_t StartPcxconvert(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingFolder);
ProgramResult WaitFor(pid_t program);

}  // namespace hosttest
