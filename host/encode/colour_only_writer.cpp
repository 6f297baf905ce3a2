/*
 * Expands each row into one reused RGB buffer and passes that to the wrapped writer, which must
 * have been begun for the page ColourOf describes.
 */
#include "host/encode/colour_only_writer.h"

namespace pcxhost {

ColourOnlyWriter::ColourOnlyWriter(const PageImage& image,
                                   std::unique_ptr<ImageWriter> colourWriter)
    : image_(image),
      colours_(MakeColourTable(image)),
      rgb_(std::size_t(image.width) * 3),
      colourWriter_(std::move(colourWriter)) {}

PageImage ColourOnlyWriter::ColourOf(const PageImage& image) {
    PageImage colour = image;
    // Alpha and depth change together: without its alpha byte a pixel takes 3 bytes, 24 bits.
    colour.alpha = false;
    colour.bitsPerPixel = 24;
    return colour;
}

void ColourOnlyWriter::WriteRow(const uint8_t* row) {
    ExpandToRgb(row, image_, colours_, rgb_.data());
    colourWriter_->WriteRow(rgb_.data());
}

}  // namespace pcxhost
