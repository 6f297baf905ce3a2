/*
 * Turns palette indices into grey levels through a 256-entry table built in the constructor, and
 * passes each converted row to the grey page's writer. Applies must have accepted the page first,
 * as the table is taken from one colour part alone.
 */
#include "host/encode/grey_palette_writer.h"

#include <algorithm>

#include "host/kit/pixel_rows.h"

namespace pcxhost {

GreyPaletteWriter::GreyPaletteWriter(const PageImage& image,
                                     std::unique_ptr<ImageWriter> greyWriter)
    : grey_(std::size_t(image.width)), greyWriter_(std::move(greyWriter)) {
    const ColourTable colours = MakeColourTable(image);
    // Red stands for all three parts: a palette colour of 90, 90, 90 gives level 90.
    for (std::size_t i = 0; i < levels_.size(); ++i) levels_[i] = colours[i].red;
}

bool GreyPaletteWriter::Applies(const PageImage& image) {
    if (image.kind != ImageKind::Palette || image.bitsPerPixel != 8) return false;
    const ColourTable colours = MakeColourTable(image);
    return std::all_of(colours.begin(), colours.end(), [](const Rgb& colour) {
        return colour.red == colour.green && colour.green == colour.blue;
    });
}

PageImage GreyPaletteWriter::GreyOf(const PageImage& image) {
    PageImage grey = image;
    // The depth needs no change, as Applies lets only 8-bit pages through.
    grey.kind = ImageKind::Grey;
    grey.palette.clear();
    return grey;
}

void GreyPaletteWriter::WriteRow(const uint8_t* row) {
    std::transform(row, row + grey_.size(), grey_.begin(),
                   [this](uint8_t index) { return levels_[index]; });
    greyWriter_->WriteRow(grey_.data());
}

}  // namespace pcxhost
