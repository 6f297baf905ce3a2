/*
 * Starts pcxconvert as a child process with its standard streams redirected, then gathers what it
 * printed and how it ended. Spawn does the redirecting: the terminal run and StartPcxconvert call
 * it directly, the other runs go through Collect. A waiting run keeps one order: the parent drops
 * its copies of the child's ends after the spawn, reads until the streams close, and only then
 * reaps. Input held in memory is written by a second thread, so that feeding the child and
 * draining its output cannot block each other.
 */
#include "tests/host/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hosttest {
namespace {

// Both ends are close-on-exec, so the child keeps just the copies that Spawn duplicates onto 0, 1
// and 2. An inherited write end of its own input would keep it from ever seeing end of file. There
// is no destructor: whoever makes a Pipe closes both ends.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read = ends[0];
        write = ends[1];
    }
};

// `in` -1: standard input is empty.
pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& folder, int out,
            int err, int in = -1) {
    std::vector<std::string> words{PCXCONVERT_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These point into the strings of `words`, so they are taken once that vector has stopped
    // growing, and it must outlive the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // The actions run in the child, in the order added, so the parent's own current folder stays
    // as it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so any value but 0 is a failure.
    if (failed != 0) throw std::runtime_error("cannot start pcxconvert");
    return pid;
}

ProgramResult Reap(pid_t pid) {
    ProgramResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // Just one of the two fields is set: a program that exits with 2 gives exitStatus 2 and signal
    // 0, one killed by SIGKILL gives exitStatus -1 and signal 9.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Milliseconds to wait for output before the deadline, -1 for no deadline.
int PollTimeout(const Deadline& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    // A deadline already past must give 0, since poll takes a negative timeout as no limit.
    // Fractions are cut: 1500.7 ms left waits 1500.
    return static_cast<int>(std::max<long>(left.count(), 0));
}

// Runs the program and collects what it writes to the pipes; `outputFile`, when not -1, takes
// its standard output instead of a pipe. A program still running at the deadline is killed,
// and `inTime` (when given) tells whether that was needed.
// `inputFile`, when not -1, is its standard input. With `keepOutput`, the standard output pipe
// is closed once that many bytes have come through it.
ProgramResult Collect(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingFolder, int outputFile,
                      Deadline deadline = std::nullopt, bool* inTime = nullptr, int inputFile = -1,
                      std::optional<std::size_t> keepOutput = std::nullopt) {
    Pipe out, err;
    pid_t pid = Spawn(arguments, workingFolder, outputFile >= 0 ? outputFile : out.write, err.write,
                      inputFile);
    // While the parent held a write end, reading would never reach end of file. With an
    // `outputFile` the child has no copy of this pipe, so its read end closes at once and `out`
    // stays empty.
    close(out.write);
    close(err.write);
    std::string collected[2];
    std::array<pollfd, 2> ends{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
    int open = 2;
    if (inTime) *inTime = true;
    while (open > 0) {
        // Both pipes are watched together, so a program that fills one while the other is silent
        // does not stall.
        if (poll(ends.data(), ends.size(), PollTimeout(deadline)) == 0) {
            // The deadline passed: the pipes close once the program is gone.
            kill(pid, SIGKILL);
            // Without this each further poll would time out at once and kill again; now it waits
            // for the pipes to close.
            deadline.reset();
            if (inTime) *inTime = false;
            continue;
        }
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[65536];
            ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) collected[i].append(buffer, static_cast<std::size_t>(got));
            // Checked after a whole read, so up to 65535 bytes more than asked for may be kept.
            bool enough = i == 0 && keepOutput && collected[0].size() >= *keepOutput;
            if (got <= 0 || enough) {
                close(ends[i].fd);
                // poll skips negative descriptors, so the closed end is left out while the other
                // is still read.
                ends[i].fd = -1;
                --open;
            }
        }
    }
    // Reaping comes after the draining: a program blocked on a full pipe would never end.
    ProgramResult result = Reap(pid);
    result.out = std::move(collected[0]);
    result.err = std::move(collected[1]);
    return result;
}

}  // namespace

ProgramResult RunPcxconvert(const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder) {
    return Collect(arguments, workingFolder, -1);
}

ProgramResult RunPcxconvertWritingTo(const std::string& standardOutput,
                                     const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingFolder) {
    // No O_CREAT: the file must exist already. A relative name is taken from the test's own
    // current folder, not from `workingFolder`.
    int file = open(standardOutput.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) throw std::runtime_error("cannot open " + standardOutput);
    ProgramResult result = Collect(arguments, workingFolder, file);
    close(file);
    return result;
}

TimedResult RunPcxconvertWithin(std::chrono::seconds limit,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder) {
    TimedResult result;
    // Assigning through the base replaces the ProgramResult part alone and leaves the `inTime`
    // that Collect has set through the pointer.
    static_cast<ProgramResult&>(result) = Collect(
        arguments, workingFolder, -1, std::chrono::steady_clock::now() + limit, &result.inTime);
    return result;
}

ProgramResult RunPcxconvertReading(int standardInput, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder) {
    // The descriptor stays the caller's to close.
    return Collect(arguments, workingFolder, -1, std::nullopt, nullptr, standardInput);
}

ProgramResult RunPcxconvertFedWith(const std::vector<uint8_t>& input,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder) {
    // A program that stops reading early must not end this one by SIGPIPE.
    static const bool ignored = (signal(SIGPIPE, SIG_IGN), true);
    (void)ignored;
    Pipe feed;
    std::thread feeder([&input, end = feed.write] {
        for (std::size_t done = 0; done < input.size();) {
            ssize_t put = write(end, input.data() + done, input.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        close(end);
    });
    ProgramResult result = RunPcxconvertReading(feed.read, arguments, workingFolder);
    // Closed before the join: if the program ended with input unread, a feeder blocked on a full
    // pipe gets an error once the last read end is gone, and the join can return.
    close(feed.read);
    feeder.join();
    return result;
}

ProgramResult RunPcxconvertOnTerminal(const std::vector<uint8_t>& input,
                                      std::chrono::milliseconds pause,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingFolder) {
    static const bool ignored = (signal(SIGPIPE, SIG_IGN), true);
    (void)ignored;
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        throw std::runtime_error("no pseudo-terminal");
    int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (side < 0) throw std::runtime_error("cannot open the pseudo-terminal's side");
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Pipe feed;
    pid_t pid = Spawn(arguments, workingFolder, nowhere, side, feed.read);
    // The child must be the last holder of this side, or the read loop below would not end with
    // it.
    close(side);
    close(nowhere);
    close(feed.read);
    std::thread feeder([&input, pause, end = feed.write] {
        std::this_thread::sleep_for(pause);
        for (std::size_t done = 0; done < input.size();) {
            ssize_t put = write(end, input.data() + done, input.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        close(end);
    });
    std::string err;
    char buffer[4096];
    // The terminal's side is closed when the program ends: reading then fails with EIO.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    feeder.join();
    ProgramResult result = Reap(pid);
    result.err = std::move(err);
    return result;
}

ProgramResult RunPcxconvertUntilOutputHas(std::size_t bytes,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder) {
    return Collect(arguments, workingFolder, -1, std::nullopt, nullptr, -1, bytes);
}

pid_t StartPcxconvert(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingFolder) {
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(arguments, workingFolder, nowhere, nowhere);
    // The child has its own duplicates. Its pid must go to WaitFor, whose result has empty `out`
    // and `err`.
    close(nowhere);
    return pid;
}

ProgramResult WaitFor(pid_t program) {
    return Reap(program);
}

}  // namespace hosttest
