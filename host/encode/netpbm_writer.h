// The netpbm formats: PBM (P4), PGM (P5), PPM (P6), PAM (P7), and PNM, which picks the first
// of PBM, PGM and PPM that holds the page. PAM keeps the alpha of an RGBA page (RGB_ALPHA); PPM
// and PNM are given its colour alone (writer_factory.h).
#pragma once

#include <vector>

#include "host/encode/output_format.h"
#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {

class NetpbmWriter final : public ImageWriter {
  public:
    NetpbmWriter(OutputFormat format, const PageImage& image, std::FILE* out);

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    // How a delivered row becomes the stored samples.
    enum class Samples { InvertedBits, Values, OneBitLevels, Rgb, AsDelivered };

    void Put(const void* data, std::size_t size);

    PageImage image_;
    std::FILE* out_;
    Samples samples_;
    ColourTable colours_;
    std::vector<uint8_t> row_;  // one stored row, reused for every row
};

}  // namespace pcxhost
