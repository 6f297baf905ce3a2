// Where a page's rows go, one by one as the filter delivers them: an image writer, or a host's
// own keeper of rows. The writers themselves and the factory that chooses one are the encoders'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/kit/page_image.h"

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

}  // namespace pcxhost
