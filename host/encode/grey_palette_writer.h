// A palette page whose every colour is a grey, for a document: written as the grey page of
// those levels, each index mapped through the palette, it shows the same pixels, and its samples
// are quantities a predictor can take differences of, as palette indices in an encoder's order
// are not. Rows still go through one at a time: the palette is known before the first.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class GreyPaletteWriter final : public ImageWriter {
  public:
    // The page as the filter delivers it (Applies), and the writer of GreyOf(image).
    GreyPaletteWriter(const PageImage& image, std::unique_ptr<ImageWriter> greyWriter);

    // Whether `image` is an 8-bit palette page whose 256 indices all render grey: every colour
    // received has red, green and blue equal, and indices past them render black. All 256 are
    // judged, as any of them may occur in a row not yet read. A 4-bit page stays a palette
    // page: as 8-bit grey its samples would take twice the bytes.
    static bool Applies(const PageImage& image);
    // The 8-bit grey page `image` becomes.
    static PageImage GreyOf(const PageImage& image);

    void WriteRow(const uint8_t* row) override;
    void Finish() override { greyWriter_->Finish(); }

  private:
    std::array<uint8_t, 256> levels_{};  // index -> grey level
    std::vector<uint8_t> grey_;
    std::unique_ptr<ImageWriter> greyWriter_;
};

}  // namespace pcxhost
