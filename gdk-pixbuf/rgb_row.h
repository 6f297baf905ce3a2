// A writer that keeps only the last row it was given, rendered to RGB as every host renders
// it. The loader copies that row into the pixbuf once it knows that the row's data had all
// arrived.
#pragma once

#include <cstdint>
#include <vector>

#include "image_writer.h"
#include "pixel_rows.h"

namespace pcxpixbuf {

class RgbRow final : public pcxhost::ImageWriter {
  public:
    explicit RgbRow(const pcxhost::PageImage& image);

    // Before each row: forgets the previous one.
    void Clear() { received_ = false; }
    // Three bytes a pixel; null when no row came since Clear.
    const uint8_t* rgb() const { return received_ ? rgb_.data() : nullptr; }

    void WriteRow(const uint8_t* row) override;
    void Finish() override {}

  private:
    pcxhost::PageImage image_;
    pcxhost::ColourTable colours_;
    std::vector<uint8_t> rgb_;
    bool received_ = false;
};

}  // namespace pcxpixbuf
