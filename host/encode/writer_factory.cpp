/*
 * Chooses the writer for an image format, with an adapter in front where the page has alpha that
 * the format cannot hold.
 */
#include "host/encode/writer_factory.h"

#include "host/encode/colour_only_writer.h"
#include "host/encode/netpbm_writer.h"
#include "host/encode/png_writer.h"

namespace pcxhost {

// The inner call must be given an image without alpha, or it would wrap again without end.
std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, const PageImage& image,
                                             std::FILE* out, PngSettings png) {
    // A format without alpha is given the page's colour alone.
    if (image.alpha && !FormatKeepsAlpha(format))
        return std::make_unique<ColourOnlyWriter>(
            image, MakeImageWriter(format, ColourOnlyWriter::ColourOf(image), out, png));
    if (format == OutputFormat::Png) return std::make_unique<PngWriter>(image, out, png);
    return std::make_unique<NetpbmWriter>(format, image, out, png.threads);
}

}  // namespace pcxhost
