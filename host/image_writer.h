// Writes one page, row by row as the filter delivers them, in one of the output formats.
#pragma once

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

// The zlib level of PNG output, from 0 (stored) to 9 (smallest). On large photo-like images
// level 1 wrote two to six times faster than level 6, for files from 7% smaller to 14% larger;
// flat images, small either way, come out up to twice as large.
constexpr int kDefaultPngLevel = 1;

// A writer of `image` into `out`, which the caller keeps open until Finish has returned.
// The caller has checked FormatRefusal.
std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, const PageImage& image,
                                             std::FILE* out, int pngLevel = kDefaultPngLevel);

}  // namespace pcxhost
