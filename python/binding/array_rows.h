// Writers that put a page's rows straight into memory the caller owns (a numpy array), row
// after row at a fixed stride: no second copy of the page. The rendering is the kit's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"
#include "host/kit/pixel_rows.h"

namespace pcxpython {

// What each pixel of a row becomes.
enum class RowForm {
    Values,  // its delivered value: 0 or 1, an index, a grey level; RGB as three bytes, RGBA four
    Rgb,     // three bytes, rendered as every host renders it; RGBA laid over white
    Rgba,    // four bytes, rendered as every host renders it, with alpha 255 where there is none
    // The layout of Pillow's image memory for the page's mode: one byte a pixel for "1" (0 or
    // 255) and "L" (the grey level, rendered), the index for "P", four (red, green, blue, 255)
    // for "RGB", and the four delivered for "RGBA".
    Pillow,
};

class ArrayRows final : public pcxhost::ImageWriter {
  public:
    // `rows` rows of `stride` bytes from `out`; rows delivered past them are dropped.
    ArrayRows(const pcxhost::PageImage& image, RowForm form, uint8_t* out, std::ptrdiff_t stride,
              int rows);

    // Bytes a row of `image` takes in `form`.
    static std::size_t RowBytes(const pcxhost::PageImage& image, RowForm form);

    void WriteRow(const uint8_t* row) override;
    void Finish() override {}

  private:
    // One-bit and grey values into the levels Pillow stores.
    void ScaleLevels(uint8_t* pixels, int width) const;

    pcxhost::PageImage image_;
    RowForm form_;
    pcxhost::ColourTable colours_;
    std::array<uint8_t, 256> levels_{};  // one-bit and grey values as Pillow stores them
    // Where every level is the value times one factor (0 and 255 for one bit, v x 17 for 4-bit
    // grey, v itself at 8 bits), the factor, which a loop applies many pixels at a time; 0
    // where the table must be looked up.
    uint8_t levelFactor_ = 0;
    std::vector<uint8_t> rgb_;  // a row as RGB, before its alpha is added (RowForm::Rgba)
    uint8_t* next_;
    std::ptrdiff_t stride_;
    int left_;
};

}  // namespace pcxpython
