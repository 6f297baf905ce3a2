/*
 * Turns a system error number into an exception, with EPIPE kept apart from other failures, and
 * picks the page writer: PngWriter for PNG, NetpbmWriter for every other format.
 */
#include "image_writer.h"

#include <cerrno>
#include <cstring>

#include "netpbm_writer.h"
#include "png_writer.h"

namespace pcxhost {

void ThrowWriteError(int error, const std::string& what) {
    if (error == EPIPE) throw BrokenPipe();
    throw WriteError(what + std::strerror(error));
}

std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, const PageImage& image,
                                             std::FILE* out, PngSettings png) {
    if (format == OutputFormat::Png) return std::make_unique<PngWriter>(image, out, png);
    return std::make_unique<NetpbmWriter>(format, image, out);
}

}  // namespace pcxhost
