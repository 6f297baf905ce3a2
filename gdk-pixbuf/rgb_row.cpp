/*
 * Expands each row into one buffer of three bytes per pixel, so a new row overwrites the last.
 */
#include "rgb_row.h"

namespace pcxpixbuf {

RgbRow::RgbRow(const pcxhost::PageImage& image)
    : image_(image),
      colours_(pcxhost::MakeColourTable(image)),
      rgb_(std::size_t(image.width) * 3) {}

void RgbRow::WriteRow(const uint8_t* row) {
    pcxhost::ExpandToRgb(row, image_, colours_, rgb_.data());
    received_ = true;
}

}  // namespace pcxpixbuf
