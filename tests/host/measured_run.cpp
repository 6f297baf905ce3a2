/*
 * Starts a program with fork and execve, collects what it prints through one pipe, and takes its
 * exit status and peak memory from wait4. Argument and environment arrays are built before the
 * fork, so the child only sets its limit and descriptors and then becomes the program. The parent
 * reads the pipe to its end before it waits: a child with more output than the pipe holds would
 * otherwise block and never exit.
 */
#include "tests/host/measured_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

extern char** environ;

namespace hosttest {

MeasuredRun RunMeasured(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment, int input, uint64_t capBytes) {
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<std::string> words = argv;
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // The settings given replace this process's variables of the same names.
    std::vector<std::string> settings = environment;
    std::vector<char*> variables;
    for (std::string& setting : settings) variables.push_back(setting.data());
    auto given = [&](std::string_view variable) {
        // Names are compared with their "=", so a given "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHS=1" alone.
        for (const std::string& setting : environment)
            if (variable.substr(0, variable.find('=') + 1) ==
                std::string_view(setting).substr(0, setting.find('=') + 1))
                return true;
        return false;
    };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!given(*variable)) variables.push_back(*variable);
    variables.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int empty = input >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (capBytes != 0) {
            const rlimit cap{capBytes, capBytes};
            setrlimit(RLIMIT_AS, &cap);
        }
        // The copies dup2 makes stay open across exec, while the originals, opened with O_CLOEXEC,
        // close.
        dup2(input >= 0 ? input : empty, 0);
        dup2(ends[1], 1);
        dup2(ends[1], 2);
        execve(arguments[0], arguments.data(), variables.data());
        // Reached only when execve fails; _exit skips the exit handlers and buffers copied from
        // the parent.
        _exit(127);
    }
    // While the parent held this end open, its read would never see the end of the output.
    close(ends[1]);
    if (empty >= 0) close(empty);
    MeasuredRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;)
        if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // counted in KiB
    return run;
}

}  // namespace hosttest
