// The colour of an RGBA page, for a format that holds no alpha: each row is rendered to RGB, its
// alpha dropped, and handed to a writer of the same page as RGB. A writer behind it never sees a
// row of four bytes a pixel.
#pragma once

#include <memory>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {

class ColourOnlyWriter final : public ImageWriter {
  public:
    // The page as the filter delivers it, RGB with alpha, and the writer of its colour.
    ColourOnlyWriter(const PageImage& image, std::unique_ptr<ImageWriter> colourWriter);

    // The page of RGB that `image` becomes without its alpha: what the colour writer is made for.
    static PageImage ColourOf(const PageImage& image);

    void WriteRow(const uint8_t* row) override;
    void Finish() override { colourWriter_->Finish(); }

  private:
    PageImage image_;
    ColourTable colours_;
    std::vector<uint8_t> rgb_;
    std::unique_ptr<ImageWriter> colourWriter_;
};

}  // namespace pcxhost
