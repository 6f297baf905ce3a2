/*
 * Renders each row into one buffer sized at construction, so a new row overwrites the last.
 */
#include "host/kit/rgb_row.h"

namespace pcxhost {

RgbRow::RgbRow(const PageImage& image)
    : image_(image),
      colours_(MakeColourTable(image)),
      rgb_(std::size_t(image.width) * RenderedChannels(image)) {}

void RgbRow::WriteRow(const uint8_t* row) {
    RenderRow(row, image_, colours_, rgb_.data());
    received_ = true;
}

}  // namespace pcxhost
