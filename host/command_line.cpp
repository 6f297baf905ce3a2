/*
 * Turns the argument vector into one Options value, or throws UsageError with the text to show.
 * getopt_long matches the arguments against a table of long names and a string of short letters; a
 * value is checked as its option is met, so the first bad one ends the parse. Rules that join
 * several options wait until the inputs are known. The parser works through getopt's global
 * variables, so two parses must not run at once.
 */
#include "command_line.h"

#include <getopt.h>

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pcxhost {
namespace {

// Starting at 256 keeps these codes clear of each character getopt_long can return, such as 'o',
// ':' or '?', so one switch serves both kinds.
enum LongOnly { kFormat = 256, kInfo, kJson, kPages, kType, kFilter, kPngLevel, kVersion };

// A long name with a letter as its code lands in the same case as the short option. The all-null
// entry marks the end for getopt_long.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, kFormat},
    {"info", no_argument, nullptr, kInfo},
    {"json", no_argument, nullptr, kJson},
    {"pages", required_argument, nullptr, kPages},
    {"type", required_argument, nullptr, kType},
    {"filter", required_argument, nullptr, kFilter},
    {"jobs", required_argument, nullptr, 'j'},
    {"png-level", required_argument, nullptr, kPngLevel},
    {"quiet", no_argument, nullptr, 'q'},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Zero is refused because in Options it stands for one job per core. Comparing end with the end of
// the text rejects "4x", where from_chars stops after the 4; an empty or too large number sets
// error.
unsigned JobCount(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError("-j wants a number of jobs from 1 up, not '" + std::string(text) + "'");
    return value;
}

// The type is signed, so "-1" parses and then fails the range test, as "10" does.
int PngLevel(std::string_view text) {
    int value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 9)
        throw UsageError("--png-level wants a level from 0 to 9, not '" + std::string(text) + "'");
    return value;
}

void Check(const Options& options) {
    // Lets --help run without an input. A bad value beside it still throws, since the loop in
    // ParseCommandLine comes first.
    if (options.help || options.version) return;
    if (options.inputs.empty()) throw UsageError("no input file");
    if (options.info && options.output) throw UsageError("--info writes no images: leave out -o");
    if (options.output && options.inputs.size() > 1) {
        const std::string& output = *options.output;
        if (output == "-") throw UsageError("standard output takes one input only");
        // Given an error code, is_directory returns false for a path it cannot examine instead of
        // throwing a filesystem_error, which is no UsageError.
        std::error_code ignored;
        if (output.back() != '/' && !std::filesystem::is_directory(output, ignored))
            throw UsageError("-o names one file; for several inputs name a folder, ending in /");
    }
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    // Stops getopt printing its own messages; the throws below word the errors.
    opterr = 0;
    // getopt keeps its place in this global, so a second call would otherwise start where the
    // first ended.
    optind = 1;
    int option;
    // The leading colon makes a missing value come back as ':' rather than '?'. GNU getopt_long by
    // default moves plain arguments behind the options, so argv may be reordered and "a.pcx -q
    // b.pcx" still sets quiet.
    while ((option = getopt_long(argc, argv, ":o:j:qh", kLongOptions, nullptr)) != -1) {
        // optarg is null for an option without a value, and a string_view cannot be built from a
        // null pointer.
        std::string_view value = optarg ? optarg : "";
        switch (option) {
            case 'o':
                options.output = std::string(value);
                break;
            case 'j':
                options.jobs = JobCount(value);
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case kInfo:
                options.info = true;
                break;
            case kJson:
                options.info = options.json = true;
                break;
            case kFilter:
                options.filter = std::string(value);
                break;
            case kPngLevel:
                options.pngLevel = PngLevel(value);
                break;
            case kFormat:
                options.format = FormatFromName(value);
                if (!options.format)
                    throw UsageError("unknown format '" + std::string(value) +
                                     "': use png, pbm, pgm, ppm, pnm or pam");
                break;
            case kType:
                options.type = FileTypeFromName(value);
                if (!options.type)
                    throw UsageError("unknown type '" + std::string(value) +
                                     "': use pcx, dcx or snapshot");
                break;
            case kPages: {
                std::optional<PageList> pages = PageList::Parse(value);
                if (!pages)
                    throw UsageError("bad page list '" + std::string(value) +
                                     "': use numbers from 1 and ranges, as in 1,3-5");
                options.pages = *pages;
                break;
            }
            case ':':
                throw UsageError(std::string(argv[optind - 1]) + " needs a value");
            default:
                throw UsageError("unknown option " + (optopt ? std::string("-") + char(optopt)
                                                             : std::string(argv[optind - 1])));
        }
    }
    // optind is now the index of the first plain argument; with none left it equals argc and the
    // list is empty.
    options.inputs.assign(argv + optind, argv + argc);
    Check(options);
    return options;
}

// The text is written by hand, not built from kLongOptions, so a changed option needs both edited.
std::string HelpText() {
    return R"(Usage: pcxconvert [options] INPUT...
Converts PCX, DCX and Ami Pro Snapshot images to PNG or netpbm images, through the
pcxfilter library.

Without -o, each INPUT NAME.pcx becomes NAME.png beside it; the pages of a DCX file
NAME.dcx become NAME-1.png, NAME-2.png, ...

Options:
  -o, --output PATH  write to PATH. Its extension chooses the format: .png, .pbm,
                     .pgm, .ppm, .pnm or .pam. For a file of several pages PATH holds
                     %d, replaced by the page number from 1. A PATH ending in / is a
                     folder that receives the default names. '-' writes one page (the
                     first chosen) to standard output.
      --format FMT   write FMT whatever the extension: png, pbm, pgm, ppm, pnm, pam.
                     PBM holds one-bit images, PGM one-bit and grey images; PNM picks
                     the first of PBM, PGM and PPM that holds the image.
      --info         write no image; list each page: file type, width, height, bits
                     per pixel, kind (one-bit, palette, grey, RGB), palette colours
      --json         as --info, as one JSON document
      --pages LIST   only these pages, from 1: 1,3-5 or 2- (default: all)
      --type TYPE    read INPUT as pcx, dcx or snapshot (default: by its content)
      --filter PATH  the filter library to load (default: libpcxfilter next to this
                     program, then the installed one)
      --png-level N  PNG compression from 0 (none, fastest) to 9 (smallest):
                     1 to 3 fast (igzip), 4 to 9 zlib's, slow (default: 1)
  -j, --jobs N       use N threads: inputs at once, and the rest to compress
                     bands of each PNG page at once (default: one per core)
  -q, --quiet        no progress bar
      --version      print the version and exit
  -h, --help         print this help and exit

Exit status: 0 when every input was converted, 1 when any failed (the others are
still converted), 2 for a command line that cannot be run.
Errors are one line each: "pcxconvert: FILE: reason". An output is written under a
temporary name and renamed when complete: a failed or interrupted conversion leaves
no partial output.
)";
}

}  // namespace pcxhost
