/*
 * Turns the argument vector into an Options value, or throws UsageError with the sentence to show.
 * A getopt_long loop first converts and checks each value by itself; Check then judges the
 * combinations, which needs the whole line to be known. Parsing goes through getopt's global
 * variables, so two calls must not run at once. The checks ask the file system whether the output
 * path is a directory, so the same arguments can pass or fail depending on what exists.
 */
#include "host/pcxconvert/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/pcxconvert/usage_error.h"

namespace pcxhost {
namespace {

// getopt_long answers with these values for options that have no letter. They start at 256, above
// the character codes, so that none can be mistaken for a letter or for the ':' and '?' by which
// getopt reports errors.
enum LongOnly {
    kFormat = 256,
    kInfo,
    kJson,
    kPages,
    kType,
    kFilter,
    kPngLevel,
    kVersion,
    kMaxInputSize,
    kMaxPixels,
    kNoSync,
    kDpi,
    kJoin,
};

// A null third field makes getopt_long return the fourth, so --jobs and -j reach the same case of
// the switch. A new entry needs its case there, and a new letter must also go into the short
// option string. The entry of zeros ends the table, as getopt_long is given no length.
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
    {"max-input-size", required_argument, nullptr, kMaxInputSize},
    {"quiet", no_argument, nullptr, 'q'},
    {"force", no_argument, nullptr, 'f'},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"verbose", no_argument, nullptr, 'v'},
    {"max-pixels", required_argument, nullptr, kMaxPixels},
    {"dpi", required_argument, nullptr, kDpi},
    {"join", no_argument, nullptr, kJoin},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// from_chars takes no leading blank or plus sign and, for an unsigned type, no minus sign; an
// empty text or an overflow comes back as an error.
unsigned JobCount(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must also reach the end, or 4x would pass as 4. Zero is refused because
    // Options::jobs keeps 0 for one per core, the meaning of leaving -j out.
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError("-j wants a number of jobs from 1 up, not '" + std::string(text) + "'");
    return value;
}

// The type is signed, so -1 parses as a number and then falls to the range test.
int PngLevel(std::string_view text) {
    int value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 9)
        throw UsageError("--png-level wants a level from 0 to 9, not '" + std::string(text) + "'");
    return value;
}

// Zero passes here, unlike in JobCount, since it stands for no limit. A number above UINT64_MAX is
// refused, not cut down.
uint64_t PixelCount(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw UsageError("--max-pixels wants a number of pixels (0: no limit), not '" +
                         std::string(text) + "'");
    return value;
}

// A size in bytes, or in KiB, MiB or GiB with the suffix K, M or G.
uint64_t ByteCount(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Whatever follows the digits is the suffix: 4K gives the value 4 and the suffix K, so 4 <<
    // 10, or 4096 bytes. With no digits, end stays at the start, so K alone has a valid suffix and
    // is caught only by the error test below.
    std::string_view suffix(end, text.data() + text.size() - end);
    int shift = suffix.empty()                   ? 0
                : suffix == "K" || suffix == "k" ? 10
                : suffix == "M"                  ? 20
                : suffix == "G"                  ? 30
                                                 : -1;
    // A negative shift must be ruled out before it is used, because shifting by it is undefined.
    // The last test refuses a size that would lose its top bits: with G the largest value is
    // UINT64_MAX >> 30, or 17179869183.
    if (error != std::errc() || shift < 0 || value > (UINT64_MAX >> shift))
        throw UsageError(
            "--max-input-size wants a number of bytes, with K, M or G if wanted, "
            "not '" +
            std::string(text) + "'");
    return value << shift;
}

// Standard input has no name of its own to derive an output name from.
void CheckStandardInput(const Options& options) {
    auto reads = std::count(options.inputs.begin(), options.inputs.end(), kStandardInputName);
    if (reads == 0) return;
    // The first reading uses the stream up and would leave nothing for a second.
    if (reads > 1) throw UsageError("standard input (-) can be read only once");
    std::error_code ignored;
    // With --info there is no output to name. Otherwise -o must be a name in itself, as a folder
    // would need one derived from the input. The error code keeps is_directory from throwing: a
    // path it cannot examine counts as no folder.
    if (!options.info && (!options.output || options.output->ends_with('/') ||
                          std::filesystem::is_directory(*options.output, ignored)))
        throw UsageError(
            "standard input (-) has no name to name its output after: give -o FILE "
            "or -o -");
}

void Check(const Options& options) {
    // Help and version need no input, so nothing more is asked of the line. Bad values have
    // already thrown by now, so --help -j 0 is still an error.
    if (options.help || options.version) return;
    // This comes before the tests below that call back() on the output, which an empty string does
    // not allow.
    if (options.output && options.output->empty())
        throw UsageError("-o needs a file name, a folder ending in /, or -");
    if (options.inputs.empty()) throw UsageError("no input file");
    CheckStandardInput(options);
    if (options.info && options.output) throw UsageError("--info writes no images: leave out -o");
    std::optional<OutputFormat> format = options.format;
    // --format wins over the extension, so -o out.dat --format pdf counts as a document. With
    // neither --format nor -o, format stays empty and document is false.
    if (!format && options.output) format = FormatFromPath(*options.output);
    const bool document = format && IsDocument(*format);
    // The missing output is tested first, since the later tests look into it. A folder, or a name
    // with %, stands for several files, against the one document wanted. A plain - passes when
    // --format names a document format.
    if (options.join && (!options.output || !document || options.output->back() == '/' ||
                         options.output->find('%') != std::string::npos))
        throw UsageError("--join puts every page into one document: give -o FILE.pdf or FILE.tif");
    if (options.output && options.inputs.size() > 1 && !options.join) {
        const std::string& output = *options.output;
        std::error_code ignored;
        // Documents written one after another do not make one document, so - needs --join for
        // them; with an image format, or none given, - passes here.
        if (output == "-" && document)
            throw UsageError(
                "standard output takes one document; for several inputs in it "
                "give --join");
        // A folder is told by a final slash, even before it exists, or by being a directory
        // already. With neither, a.pcx and b.pcx would both be sent to one name.
        if (output != "-" && output.back() != '/' &&
            !std::filesystem::is_directory(output, ignored))
            throw UsageError(document ? "-o names one document; for several inputs in it give "
                                        "--join, or name a folder, ending in /"
                                      : "-o names one file; for several inputs name a folder, "
                                        "ending in /");
    }
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    // Silences getopt's own messages, as errors are thrown instead. Setting optind to 1 starts the
    // scan after the program's name.
    opterr = 0;
    optind = 1;
    int option;
    // The leading ':' makes getopt return ':' for a missing value, apart from the '?' for an
    // unknown option. A repeated option replaces the earlier value: -j 2 -j 4 gives 4.
    while ((option = getopt_long(argc, argv, ":o:j:qfvh", kLongOptions, nullptr)) != -1) {
        // optarg is null for an option without a value, and a string_view must not be made from a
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
            case 'v':
                options.verbose = true;
                break;
            case 'f':
                options.force = true;
                break;
            case kNoSync:
                options.sync = false;
                break;
            case kMaxPixels:
                options.maxPixels = PixelCount(value);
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
                // Sets info too, so that tests of info cover both options.
                options.info = options.json = true;
                break;
            case kFilter:
                options.filter = std::string(value);
                break;
            case kPngLevel:
                options.pngLevel = PngLevel(value);
                break;
            case kMaxInputSize:
                options.maxInputSize = ByteCount(value);
                break;
            case kDpi:
                options.dpi = ResolutionFromText(value);
                // An empty result must throw: left in options.dpi it would mean the header's
                // resolution, and the mistake would go unnoticed. The format and type cases below
                // throw for the same reason.
                if (!options.dpi)
                    throw UsageError("--dpi wants dots per inch, N or NxM from 1 to 65535, not '" +
                                     std::string(value) + "'");
                break;
            case kJoin:
                options.join = true;
                break;
            case kFormat:
                options.format = FormatFromName(value);
                if (!options.format)
                    throw UsageError("unknown format '" + std::string(value) +
                                     "': use png, pbm, pgm, ppm, pnm, pam, pdf or tiff");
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
                // getopt has already stepped past the option, so this quotes it as typed, such as
                // --output.
                throw UsageError(std::string(argv[optind - 1]) + " needs a value");
            default:
                // optopt holds the letter of an unknown short option, so -qz is reported as -z.
                // For an unknown long option it is 0, and the argument just passed is quoted
                // instead.
                throw UsageError("unknown option " + (optopt ? std::string("-") + char(optopt)
                                                             : std::string(argv[optind - 1])));
        }
    }
    // GNU getopt_long by default moves operands behind the options, so a.pcx -q b.pcx leaves both
    // names here, in their order. A lone - is an operand, and so is everything after --, even with
    // a leading dash.
    options.inputs.assign(argv + optind, argv + argc);
    Check(options);
    return options;
}

// The text is one raw string literal, returned as laid out; a closing parenthesis directly
// followed by a double quote would end it early. Option names and defaults are written out by
// hand, so a change to kLongOptions or to a default in Options has to be carried over here.
std::string HelpText() {
    return R"(Usage: pcxconvert [options] INPUT...
Converts PCX, DCX and Ami Pro Snapshot images to PNG or netpbm images, or to PDF or
multi-page TIFF documents, through the pcxfilter library. An INPUT of - is standard input, and needs -o FILE or -o -.
Standard input, a pipe or a FIFO is read whole into memory first (see
--max-input-size).

Without -o, each INPUT NAME.pcx becomes NAME.png beside it; the pages of a DCX file
NAME.dcx become NAME-1.png, NAME-2.png, ..., or the pages of one document NAME.pdf or
NAME.tif (--format pdf or tiff). An INPUT that is a folder stands for every
PCX, DCX and Snapshot file below it, told by content; other files are skipped and
counted.

Options:
  -o, --output PATH  write to PATH. Its extension chooses the format: .png, .pbm,
                     .pgm, .ppm, .pnm, .pam, .pdf, .tif or .tiff. A document (PDF,
                     TIFF) holds every chosen page of its input, in order. For an
                     image format and a file of several pages PATH holds %d,
                     replaced by the page number from 1 (%03d: 001, 002, ...);
                     a document with %d is one document a page. A
                     PATH ending in / is a folder that receives the default names,
                     below the subfolders of the inputs found in folders; it is made
                     when missing. Two inputs that would write the same output, with
                     any page, are refused before anything is converted. '-' is
                     standard output: netpbm formats take every chosen page of every
                     input, one image after another; PNG takes one page, so a file of
                     several needs --pages. A device,
                     FIFO or socket is written as it is and takes pages the same way; a
                     symbolic link is written through to its file.
      --format FMT   write FMT whatever the extension: png, pbm, pgm, ppm, pnm, pam,
                     pdf or tiff (in either case).
                     PBM holds one-bit images, PGM one-bit and grey images; PNM picks
                     the first of PBM, PGM and PPM that holds the image. PDF and TIFF
                     code one-bit pages as CCITT Group 4, the others losslessly
                     (Deflate); a PDF page is the image's size at its resolution.
      --join         with -o FILE.pdf or FILE.tif: every page of every INPUT, in the
                     order given, into that one document
      --dpi N[xM]    the resolution of every page, N x N or N x M dots per inch
                     (default: the header's, when both of its values lie in 50 to
                     2400 and are not the page's own size, else 72). It gives a
                     PDF page its size, and is recorded in TIFF and PNG (pHYs);
                     netpbm has no field for it.
      --info         write no image; list each page from its header alone: file type,
                     width, height, bits per pixel, kind (one-bit, palette, grey, RGB, RGBA),
                     palette colours, the resolution a document or PNG gets, and why
                     conversion would refuse a page
      --json         as --info, as one JSON document
  -v, --verbose      with --info or --json: also the header's fields, where the page
                     lies in a DCX file, the file size, and whether the data are whole
                     (this decodes the rows)
      --pages LIST   only these pages, from 1: 1,3-5 or 2- (default: all)
      --type TYPE    read INPUT as pcx, dcx or snapshot, in either case (default: by
                     its content)
      --max-pixels N refuse a page of more than N pixels, and the pages of one input
                     beyond 10 x N in all; 0: no limit (default: 600000000)
      --filter PATH  the filter library to load (default: libpcxfilter next to this
                     program, then the installed one)
      --png-level N  PNG compression from 0 (none, fastest) to 9 (smallest):
                     1 to 3 fast (igzip), 4 to 9 zlib's, slow (default: 1); also
                     the Deflate of PDF and TIFF documents (default there: 6)
      --max-input-size N
                     read at most N bytes (or NK, NM, NG) into memory from an input
                     that cannot seek; 0 for no limit (default: 1G)
  -j, --jobs N       use N threads: inputs at once, and the rest for bands of each
                     page at once, PNG's compressed, netpbm's colours made
                     (default: one per core)
  -f, --force        replace an output file that is read-only (by default it is
                     refused, as cp refuses it)
      --no-sync      rename each output into place without waiting for its data to
                     reach the disk (fsync): faster on slow disks, but a power cut
                     soon after can leave an empty or partial file under its name
  -q, --quiet        no progress bar, and no summary after several inputs
      --version      print the version and the instruction set in use, and exit
  -h, --help         print this help and exit

Exit status: 0 when every input was converted whole, 1 when any failed or was damaged
(the others are still converted) or the output cannot be written, 2 for a command
line that cannot be run, a --filter library among them.
Errors are one line each: "pcxconvert: FILE: reason". A page whose file ends before
its last row is still written, as the filter delivers it, with the line "pcxconvert:
FILE: page N: the data end at row R of H". A page whose file holds less than an
eighth of the least data its rows need is refused as truncated. An output file is
written under a temporary name, its data synced to the disk, and renamed when
complete, keeping the mode and owner of the file it replaces (a file of several hard
links is written over, once complete): a failed or interrupted conversion leaves no
partial output. In a folder writable by all and sticky (/tmp), a symbolic link of
another user is not followed.
When the reader of standard output goes away, pcxconvert ends quietly, by SIGPIPE.
The environment variable PCXFILTER_CPU (baseline, avx2 or avx512) lowers the instruction
set that decoding uses; it never chooses one the processor lacks.
)";
}

}  // namespace pcxhost
