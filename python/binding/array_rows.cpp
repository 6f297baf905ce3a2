#include "python/binding/array_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pcxpython {

ArrayRows::ArrayRows(const pcxhost::PageImage& image, RowForm form, uint8_t* out,
                     std::ptrdiff_t stride, int rows)
    : image_(image), form_(form), next_(out), stride_(stride), left_(rows) {
    if (form_ != RowForm::Values) colours_ = pcxhost::MakeColourTable(image_);
    if (form_ == RowForm::Rgba && image_.kind != pcxhost::ImageKind::Rgb)
        rgb_.resize(std::size_t(image_.width) * 3);
    for (std::size_t v = 0; v < levels_.size(); ++v) levels_[v] = colours_[v].red;
    levelFactor_ = levels_[1];
    for (unsigned v = 0; v < (1u << std::min(image_.bitsPerPixel, 8)); ++v)
        if (levels_[v] != uint8_t(v * levelFactor_)) levelFactor_ = 0;
}

std::size_t ArrayRows::RowBytes(const pcxhost::PageImage& image, RowForm form) {
    const std::size_t width = std::size_t(image.width);
    if (form == RowForm::Rgb) return width * 3;
    if (form == RowForm::Rgba) return width * 4;
    if (image.kind != pcxhost::ImageKind::Rgb) return width;
    if (form == RowForm::Pillow || image.alpha) return width * 4;
    return width * 3;
}

namespace {

// Red, green and blue, then a fourth byte at 255: Pillow's RGBX, an opaque RGBA. Each pixel is read
// as a word of four bytes, the next pixel's first among them, but for the last.
void PutRgbx(const uint8_t* rgb, int width, uint8_t* out) {
    int x = 0;
    for (; x + 1 < width; ++x, rgb += 3, out += 4) {
        uint32_t word;
        std::memcpy(&word, rgb, 4);
        word |= std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
        std::memcpy(out, &word, 4);
    }
    if (x < width) {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 0xFF;
    }
}

}  // namespace

void ArrayRows::ScaleLevels(uint8_t* pixels, int width) const {
    // Locals, which the stores into the row (bytes, that may alias anything) cannot change:
    // the loop then runs many pixels at a time.
    const uint8_t factor = levelFactor_;
    if (factor == 1) return;
    if (factor != 0) {
        for (int x = 0; x < width; ++x) pixels[x] = uint8_t(pixels[x] * factor);
        return;
    }
    const std::array<uint8_t, 256> levels = levels_;
    for (int x = 0; x < width; ++x) pixels[x] = levels[pixels[x]];
}

void ArrayRows::WriteRow(const uint8_t* row) {
    if (left_ <= 0) return;
    const bool rgb = image_.kind == pcxhost::ImageKind::Rgb;
    if (form_ == RowForm::Rgb && image_.alpha) {
        pcxhost::CompositeOverWhite(row, image_.width, next_);
    } else if (form_ == RowForm::Rgb) {
        pcxhost::ExpandToRgb(row, image_, colours_, next_);
    } else if (rgb && image_.alpha) {
        std::memcpy(next_, row, std::size_t(image_.width) * 4);  // Pillow's RGBA is the same
    } else if (rgb && form_ != RowForm::Values) {
        PutRgbx(row, image_.width, next_);
    } else if (form_ == RowForm::Rgba) {
        pcxhost::ExpandToRgb(row, image_, colours_, rgb_.data());
        PutRgbx(rgb_.data(), image_.width, next_);
    } else if (rgb) {
        std::memcpy(next_, row, std::size_t(image_.width) * 3);
    } else {
        pcxhost::UnpackPixels(row, image_, next_);
        if (form_ == RowForm::Pillow && image_.kind != pcxhost::ImageKind::Palette)
            ScaleLevels(next_, image_.width);
    }
    next_ += stride_;
    --left_;
}

}  // namespace pcxpython
