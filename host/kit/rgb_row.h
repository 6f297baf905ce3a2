// A writer that keeps only the last row it was given, rendered to RGB as every host renders
// it (RGBA for a page with alpha: RenderRow). The loader copies that row into the pixbuf once it
// knows that the row's data had all arrived.
#pragma once

#include <cstdint>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {

class RgbRow final : public ImageWriter {
  public:
    explicit RgbRow(const PageImage& image);

    // Before each row: forgets the previous one.
    void Clear() { received_ = false; }
    // RenderedChannels bytes a pixel; null when no row came since Clear.
    const uint8_t* rgb() const { return received_ ? rgb_.data() : nullptr; }
    std::size_t rowBytes() const { return rgb_.size(); }

    void WriteRow(const uint8_t* row) override;
    void Finish() override {}

  private:
    PageImage image_;
    ColourTable colours_;
    std::vector<uint8_t> rgb_;
    bool received_ = false;
};

}  // namespace pcxhost
