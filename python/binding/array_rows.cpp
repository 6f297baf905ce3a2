#include "python/binding/array_rows.h"

#include <cstring>

namespace pcxpython {

ArrayRows::ArrayRows(const pcxhost::PageImage& image, RowForm form, uint8_t* out,
                     std::ptrdiff_t stride, int rows)
    : image_(image), form_(form), next_(out), stride_(stride), left_(rows) {
    if (form_ == RowForm::Rgb) colours_ = pcxhost::MakeColourTable(image_);
}

std::size_t ArrayRows::RowBytes(const pcxhost::PageImage& image, RowForm form) {
    const bool three = form == RowForm::Rgb || image.kind == pcxhost::ImageKind::Rgb;
    return std::size_t(image.width) * (three ? 3 : 1);
}

void ArrayRows::WriteRow(const uint8_t* row) {
    if (left_ <= 0) return;
    if (form_ == RowForm::Rgb)
        pcxhost::ExpandToRgb(row, image_, colours_, next_);
    else if (image_.kind == pcxhost::ImageKind::Rgb)
        std::memcpy(next_, row, std::size_t(image_.width) * 3);
    else
        pcxhost::UnpackPixels(row, image_, next_);
    next_ += stride_;
    --left_;
}

}  // namespace pcxpython
