// pcxconvert: converts PCX, DCX and Ami Pro Snapshot files to PNG and netpbm images through
// the pcxfilter library, loaded as a viewer loads it.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "command_line.h"
#include "file_converter.h"
#include "filter_library.h"
#include "filter_location.h"
#include "info_report.h"
#include "interrupt_cleanup.h"
#include "output_naming.h"
#include "progress_bar.h"

namespace {

using namespace pcxhost;

// The exit statuses. A filter that cannot be loaded gives kSomeFailed, since the command line
// itself was right.
constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// Tries the candidates in order and returns the first that loads, dropping the failures before it.
// When none loads, their reasons are joined into one exception.
std::unique_ptr<FilterLibrary> LoadFilter(const Options& options) {
    std::vector<std::string> candidates =
        options.filter ? std::vector{*options.filter} : DefaultFilterPaths();
    std::string reasons;
    for (const std::string& path : candidates) {
        // Without --filter, only a library that is there is tried.
        if (!options.filter && access(path.c_str(), F_OK) != 0) continue;
        try {
            return std::make_unique<FilterLibrary>(path);
        } catch (const std::exception& error) {
            reasons += std::string(reasons.empty() ? "" : "; ") + error.what();
        }
    }
    if (reasons.empty()) reasons = "no libpcxfilter next to pcxconvert or installed; give --filter";
    throw std::runtime_error("cannot load the filter: " + reasons);
}

// Inputs that cannot be examined or are not regular files, such as pipes, add nothing, so the sum
// can fall short of what is read.
uint64_t TotalSize(const std::vector<std::string>& inputs) {
    uint64_t total = 0;
    for (const std::string& input : inputs) {
        struct stat status {};
        if (stat(input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) total += status.st_size;
    }
    return total;
}

// The cores this process may run on (fewer than the machine's under taskset or a container's
// limit).
unsigned UsableCores() {
    cpu_set_t set;
    // The call fails where the kernel's processor mask is larger than cpu_set_t;
    // hardware_concurrency then stands in, and since it may answer 0, the result is held to at
    // least 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Converts every input, up to `jobs` at once, each with its own filter instance.
std::vector<FileReport> ConvertAll(const FileConverter& converter,
                                   const std::vector<std::string>& inputs, unsigned jobs) {
    std::vector<FileReport> reports(inputs.size());
    std::atomic<std::size_t> next{0};
    // fetch_add hands each index to one thread, so no two write the same report, and a thread done
    // with a short file takes the next one. The reports are sized beforehand because growing the
    // vector here would move elements other threads are writing.
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();)
            reports[i] = converter.Convert(inputs[i]);
    };
    std::vector<std::jthread> workers;
    // Starts at 1 because the calling thread works too.
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    return reports;
}

int Run(int argc, char** argv) {
    Options options;
    // OutputNaming has no default constructor, so it starts with a value that ChooseNaming
    // replaces.
    OutputNaming naming = OutputNaming::Beside(OutputFormat::Png);
    try {
        options = ParseCommandLine(argc, argv);
        if (options.help) {
            std::cout << HelpText();
            return kAllConverted;
        }
        if (options.version) {
            std::cout << "pcxconvert " PCXCONVERT_VERSION "\n";
            return kAllConverted;
        }
        // Inside the same try because a format that cannot be told is a usage error as well.
        naming = ChooseNaming(options.output, options.format);
    } catch (const UsageError& error) {
        std::cerr << "pcxconvert: " << error.what() << "\nTry 'pcxconvert --help'.\n";
        return kUsageError;
    }

    RemoveTemporariesOnInterrupt();
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output becomes a write error

    std::unique_ptr<FilterLibrary> library;
    try {
        library = LoadFilter(options);
    } catch (const std::exception& error) {
        std::cerr << "pcxconvert: " << error.what() << "\n";
        return kSomeFailed;
    }

    ConversionSettings settings;
    settings.naming = naming;
    settings.pages = options.pages;
    settings.type = options.type;
    settings.describeOnly = options.info;
    settings.pngLevel = options.pngLevel;
    unsigned jobs = options.jobs ? options.jobs : UsableCores();
    // The threads go to inputs first, then to the bands of each input's pages.
    const unsigned threads = jobs;
    jobs = std::min<std::size_t>(jobs, options.inputs.size());
    // With 8 threads and 3 inputs, 3 jobs get 2 threads each; with 20 inputs, 8 jobs get 1 each.
    settings.pngThreads = std::max(1u, threads / jobs);

    std::vector<FileReport> reports;
    {
        // The enclosing block ends the progress bar's life before the report goes to standard
        // output.
        bool showProgress = !options.quiet && isatty(STDERR_FILENO);
        ProgressBar progress(showProgress, TotalSize(options.inputs), options.inputs.size());
        FileConverter converter(*library, settings, progress, options.inputs);
        reports = ConvertAll(converter, options.inputs, jobs);
    }
    if (options.info) std::cout << (options.json ? InfoJson(reports) : InfoTable(reports));
    // Flushed before std::cout is tested below, so that a failed write, such as one to a closed
    // pipe, gives kSomeFailed even when every input was converted.
    std::cout.flush();
    bool allConverted = std::all_of(reports.begin(), reports.end(),
                                    [](const FileReport& report) { return report.ok; });
    return allConverted && std::cout ? kAllConverted : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
