// An RGB page, for a document, whose pixels may all be grey (red, green and blue equal), as a
// scan saved in colour is: its rows are held as grey levels while they are all grey, and a page
// that ends so is written as the 8-bit grey page of those levels, its samples a third (the first
// page of the 8-bit benchmark DCX, 2000 x 1600, took 1089 KiB of PDF against 1527 KiB as RGB).
// At the first colour row, or once the hold is full, the page is written as RGB, the held rows
// first: a colour page leaves the hold at its first row.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class GreyRgbWriter final : public ImageWriter {
  public:
    // The most grey levels held: an A4 page at 300 dpi is 8.7 MB of them.
    static constexpr std::size_t kHeldBytes = 16 << 20;

    // Begins the writer of the page as `image` (the page as RGB) or GreyOf(image); called once.
    using Begin = std::function<std::unique_ptr<ImageWriter>(const PageImage& image)>;

    // The page as the filter delivers it (Applies).
    GreyRgbWriter(const PageImage& image, Begin begin);

    // Whether `image` is an RGB page without alpha.
    static bool Applies(const PageImage& image);
    static PageImage GreyOf(const PageImage& image);

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    // The writer of the page as grey or RGB, given the held rows.
    void Release(bool grey);

    PageImage image_;
    Begin begin_;
    std::size_t width_;
    std::vector<uint8_t> held_;  // grey levels, a byte a pixel
    std::vector<uint8_t> grey_;  // the row being looked at
    std::unique_ptr<ImageWriter> writer_;
};

}  // namespace pcxhost
