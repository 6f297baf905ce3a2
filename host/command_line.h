// pcxconvert's command line: options, their checks, and the help text.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_type.h"
#include "image_writer.h"
#include "input_file.h"
#include "output_format.h"
#include "page_list.h"
#include "size_guard.h"

namespace pcxhost {

// A command line that cannot be run, with the reason; pcxconvert exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> inputs;
    std::optional<std::string> output;   // -o: a path, a folder ending in '/', or "-"
    std::optional<OutputFormat> format;  // --format
    bool info = false;                   // --info, or --json
    bool json = false;
    bool quiet = false;
    bool verbose = false;  // -v: --info also shows the header fields and checks the rows
    uint64_t maxPixels = kDefaultMaxPixels;  // --max-pixels; 0: no limit
    PageList pages;
    std::optional<FileType> type;                  // --type
    std::optional<std::string> filter;             // --filter
    unsigned jobs = 0;                             // -j; 0: one per core
    int pngLevel = kDefaultPngLevel;               // --png-level
    uint64_t maxInputSize = kDefaultMaxInputSize;  // --max-input-size; 0: no limit
    bool help = false;
    bool version = false;
};

// Reads the arguments. Throws UsageError.
Options ParseCommandLine(int argc, char** argv);

std::string HelpText();

}  // namespace pcxhost
