// pcxconvert's command line: options, their checks, and the help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "host/kit/file_type.h"
#include "host/kit/image_writer.h"
#include "host/kit/input_file.h"
#include "host/kit/page_resolution.h"
#include "host/kit/size_guard.h"
#include "host/pcxconvert/page_list.h"

namespace pcxhost {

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
    std::optional<int> pngLevel;                   // --png-level; nothing: the format's default
    uint64_t maxInputSize = kDefaultMaxInputSize;  // --max-input-size; 0: no limit
    bool force = false;                            // -f: replace read-only outputs
    bool sync = true;               // off with --no-sync: outputs renamed into place without fsync
    std::optional<Resolution> dpi;  // --dpi; nothing: each page's header
    bool join = false;  // --join: every page of every input into the one document -o names
    bool help = false;
    bool version = false;
};

// Reads the arguments. Throws UsageError.
Options ParseCommandLine(int argc, char** argv);

std::string HelpText();

}  // namespace pcxhost
