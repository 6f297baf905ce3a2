// pcxconvert: converts PCX, DCX and Ami Pro Snapshot files to PNG and netpbm images, and to
// PDF and TIFF documents, through the pcxfilter library, loaded as a viewer loads it.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "host/encode/document_module.h"
#include "host/kit/filter_library.h"
#include "host/kit/interrupt_cleanup.h"
#include "host/kit/process_tier.h"
#include "host/pcxconvert/batch_summary.h"
#include "host/pcxconvert/command_line.h"
#include "host/pcxconvert/display_name.h"
#include "host/pcxconvert/document_output.h"
#include "host/pcxconvert/file_converter.h"
#include "host/pcxconvert/filter_location.h"
#include "host/pcxconvert/folder_inputs.h"
#include "host/pcxconvert/info_report.h"
#include "host/pcxconvert/output_naming.h"
#include "host/pcxconvert/page_destination.h"
#include "host/pcxconvert/progress_bar.h"
#include "host/pcxconvert/run_plan.h"
#include "host/pcxconvert/usage_error.h"

namespace {

using namespace pcxhost;

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// Ends the program as one whose standard output (or other pipe) lost its reader: by SIGPIPE,
// without a word, as the programs of a pipeline end when a later one stops reading.
[[noreturn]] void EndOfBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(kSomeFailed);
}

// Writes `text` to standard output. A failure is one line and exit status 1.
int WriteOut(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return kAllConverted;
    int error = errno ? errno : EIO;
    if (error == EPIPE) EndOfBrokenPipe();
    std::cerr << "pcxconvert: cannot write standard output: " << std::strerror(error) << "\n";
    return kSomeFailed;
}

std::unique_ptr<FilterLibrary> LoadFilter(const Options& options) {
    if (!options.filter)
        return LoadFirstFilter(DefaultFilterPaths(),
                               "no libpcxfilter next to pcxconvert or installed; give --filter");
    try {
        return std::make_unique<FilterLibrary>(*options.filter);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot load the filter: ") + error.what());
    }
}

uint64_t TotalSize(const std::vector<ListedInput>& inputs) {
    uint64_t total = 0;
    for (const ListedInput& input : inputs) {
        struct stat status {};
        int found = input.path == kStandardInputName ? fstat(STDIN_FILENO, &status)
                                                     : stat(input.path.c_str(), &status);
        if (found == 0 && S_ISREG(status.st_mode)) total += status.st_size;
    }
    return total;
}

uint64_t TotalPages(const std::vector<ListedInput>& inputs) {
    uint64_t total = 0;
    for (const ListedInput& input : inputs) total += input.pages;
    return total;
}

// The pages of the inputs that --pages chooses, as far as their page tables tell.
uint64_t ChosenPages(const std::vector<ListedInput>& inputs, const PageList& pages) {
    uint64_t chosen = 0;
    for (const ListedInput& input : inputs)
        for (int page = 1; page <= input.pages; ++page) chosen += pages.Contains(page);
    return chosen;
}

// Checks that the expanded inputs can go where -o sends them. Throws UsageError.
void CheckOutputs(const InputList& inputs, const OutputNaming& naming, const Options& options) {
    // One input of several pages is refused when it is read, as a file from a pipe must be.
    if (naming.toStandardOutput() && naming.format() == OutputFormat::Png &&
        inputs.files.size() > 1) {
        uint64_t pages = ChosenPages(inputs.files, options.pages);
        if (pages > 1)
            throw UsageError("PNG to standard output holds one page, and the inputs have " +
                             std::to_string(pages) +
                             ": a netpbm format (--format pnm) holds them all");
    }
    if (std::optional<std::string> collision =
            OutputCollision(inputs.files, naming, options.type, options.pages))
        throw UsageError(*collision);
}

// The document of --join, into which every input's pages go: opened before the first input
// (refused when it is one of them). Throws WriteError.
std::unique_ptr<DocumentOutput> OpenJoinedDocument(MakeDocumentWriterFn makeWriter,
                                                   const OutputNaming& naming,
                                                   const std::vector<ListedInput>& inputs,
                                                   PngSettings png, const OutputRules& rules) {
    if (naming.toStandardOutput())
        return std::make_unique<DocumentOutput>(makeWriter, naming.format(), nullptr,
                                                "standard output", png);
    const std::filesystem::path target = naming.PathFor("", FileType::Pcx, 1);
    std::optional<FileIdentity> existing = IdentityOf(target.string());
    for (const ListedInput& input : inputs)
        if (existing && IdentityOf(input.path) == existing)
            throw WriteError("will not write " + target.string() + ": it is an input file");
    return std::make_unique<DocumentOutput>(makeWriter, naming.format(),
                                            std::make_unique<OutputFile>(target, rules),
                                            target.string(), png);
}

// The cores this process may run on (fewer than the machine's under taskset or a container's
// limit).
unsigned UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Converts every input, up to `jobs` at once, each with its own filter instance.
std::vector<FileReport> ConvertAll(const FileConverter& converter,
                                   const std::vector<ListedInput>& inputs, unsigned jobs) {
    std::vector<FileReport> reports(inputs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();)
            reports[i] = converter.Convert(inputs[i].path, inputs[i].subfolder);
    };
    std::vector<std::jthread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    return reports;
}

int Run(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    Options options;
    OutputNaming naming = OutputNaming::Beside(OutputFormat::Png);
    InputList inputs;
    try {
        options = ParseCommandLine(argc, argv);
        if (!options.help && !options.version) {
            naming = ChooseNaming(options.output, options.format);
            inputs = ExpandInputs(options.inputs);
            // --join sends every input to the one document on purpose.
            if (!options.info && !options.join) CheckOutputs(inputs, naming, options);
        }
    } catch (const UsageError& error) {
        std::cerr << "pcxconvert: " << error.what() << "\nTry 'pcxconvert --help'.\n";
        return kUsageError;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output becomes a write error
    if (options.help) return WriteOut(HelpText());
    if (options.version)
        return WriteOut(std::string("pcxconvert " PCXCONVERT_VERSION "\nkernels: ") +
                        TierName(pcxhost::ProcessTier()) + "\n");

    RemoveTemporariesOnInterrupt();

    std::unique_ptr<FilterLibrary> library;
    try {
        library = LoadFilter(options);
    } catch (const std::exception& error) {
        std::cerr << "pcxconvert: " << error.what() << "\n";
        // A library named on the command line that cannot be loaded: the command cannot run.
        return options.filter ? kUsageError : kSomeFailed;
    }
    // The document writers come with qpdf, libtiff and theirs: loaded only for a document.
    std::unique_ptr<DocumentModule> documents;
    if (IsDocument(naming.format()) && !options.info) {
        try {
            documents = LoadDocumentModule(DocumentModulePaths());
        } catch (const std::exception& error) {
            std::cerr << "pcxconvert: " << error.what() << "\n";
            // No document can be written: the command cannot run.
            return kUsageError;
        }
    }

    ConversionSettings settings;
    settings.naming = naming;
    settings.pages = options.pages;
    settings.type = options.type;
    settings.describeOnly = options.info;
    settings.checkData = options.info && options.verbose;
    settings.maxPixels = options.maxPixels;
    settings.pngLevel = options.pngLevel.value_or(
        IsDocument(naming.format()) ? kDefaultDocumentLevel : kDefaultPngLevel);
    settings.dpi = options.dpi;
    settings.maxInputSize = options.maxInputSize;
    settings.output = {options.force, options.sync};
    if (documents) settings.makeDocument = documents->makeWriter();
    // The pages of all inputs go to standard output, or to a joined document, in the inputs'
    // order.
    const RunPlan plan = PlanRun(options.jobs ? options.jobs : UsableCores(), inputs.files.size(),
                                 naming.toStandardOutput() || options.join);
    settings.pngThreads = plan.bandThreads;
    settings.readAhead = plan.readAhead;

    std::unique_ptr<DocumentOutput> joined;
    if (options.join) {
        try {
            joined = OpenJoinedDocument(settings.makeDocument, naming, inputs.files,
                                        {settings.pngLevel, settings.pngThreads}, settings.output);
        } catch (const WriteError& error) {
            std::cerr << "pcxconvert: " << error.what() << "\n";
            return kSomeFailed;
        }
        settings.joined = joined.get();
    }

    std::vector<FileReport> reports;
    {
        bool showProgress = !options.quiet && isatty(STDERR_FILENO);
        ProgressBar progress(showProgress, TotalSize(inputs.files), inputs.files.size(),
                             TotalPages(inputs.files));
        std::vector<std::string> paths;
        for (const ListedInput& input : inputs.files) paths.push_back(input.path);
        FileConverter converter(*library, settings, progress, paths);
        reports = ConvertAll(converter, inputs.files, plan.inputsAtOnce);
    }
    bool joinedWritten = true;
    if (joined) {
        try {
            joined->Finish();
            if (joined->pages() == 0) {
                std::cerr << "pcxconvert: " << joined->name() << ": no page to write\n";
                joinedWritten = false;
            }
        } catch (const BrokenPipe&) {
            EndOfBrokenPipe();
        } catch (const WriteError& error) {
            std::cerr << "pcxconvert: " << error.what() << "\n";
            joinedWritten = false;
        }
    }
    for (const std::string& folder : inputs.emptyFolders)
        std::cerr << "pcxconvert: " << DisplayName(folder)
                  << ": no PCX, DCX or Snapshot file in this folder\n";
    if (inputs.skipped > 0)
        std::cerr << "pcxconvert: skipped " << inputs.skipped
                  << (inputs.skipped == 1 ? " file that is not a PCX, DCX or Snapshot file\n"
                                          : " files that are not PCX, DCX or Snapshot files\n");
    if (std::any_of(reports.begin(), reports.end(),
                    [](const FileReport& report) { return report.brokenPipe; }))
        EndOfBrokenPipe();
    const BatchOutcome outcome{
        reports, inputs.skipped, !inputs.emptyFolders.empty(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    if (!options.info && !options.quiet && WantsSummary(outcome))
        std::cerr << BatchSummary(outcome);
    bool allConverted = inputs.emptyFolders.empty() && joinedWritten &&
                        std::all_of(reports.begin(), reports.end(),
                                    [](const FileReport& report) { return report.ok; });
    if (options.info && WriteOut(options.json      ? InfoJson(reports, options.verbose)
                                 : options.verbose ? InfoDetails(reports)
                                                   : InfoTable(reports)) != 0)
        return kSomeFailed;
    return allConverted ? kAllConverted : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
