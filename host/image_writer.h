// Writes one page, row by row as the filter delivers them, in one of the output formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "output_format.h"
#include "page_image.h"

namespace pcxhost {

// A failure to write the output, with its reason.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reader of the pipe that the output goes to has gone. The conversion ends without a
// word, as the programs of a pipeline do when a later one has read all it wants.
struct BrokenPipe : WriteError {
    BrokenPipe() : WriteError("broken pipe") {}
};

// Throws BrokenPipe for EPIPE, else a WriteError of `what` followed by the system's reason.
[[noreturn]] void ThrowWriteError(int error, const std::string& what = "");

class ImageWriter {
  public:
    virtual ~ImageWriter() = default;
    // One row in the filter's delivered layout; only its first `width` pixels are read.
    virtual void WriteRow(const uint8_t* row) = 0;
    // After the last row: completes the image in the stream.
    virtual void Finish() = 0;
};

// The PNG compression level, from 0 (stored) to 9 (smallest): 1 to 3 are ISA-L igzip's fast
// levels (4-bit pages by zlib's level 4), 4 to 9 zlib's, slow; at every level each band is also
// coded by zlib's run-length coder and the smaller kept. On the large images of
// bench/compare-peers, level 1 wrote PNG 6 to 40 times faster than the fastest other tool,
// files no larger than 1.06 times the smallest any of them wrote (those took 2.6 to 30 s).
constexpr int kDefaultPngLevel = 1;

struct PngSettings {
    int level = kDefaultPngLevel;
    unsigned threads = 1;  // bands of one page compressed at once
    // Rows are deflated in bands of about this many bytes (at least one row): large enough
    // for the compressor's window to fill, small enough that the bands held stay small (with
    // a band, its filtered rows and both coders' output held for each thread, 256 KiB bands
    // took a 15-thread conversion to 34 MB; 128 KiB ones keep it near 25 MB, files 0.1%
    // larger).
    std::size_t bandBytes = 128 * 1024;
};

// A writer of `image` into `out`, which the caller keeps open until Finish has returned.
// The caller has checked FormatRefusal.
std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, const PageImage& image,
                                             std::FILE* out, PngSettings png = {});

}  // namespace pcxhost
