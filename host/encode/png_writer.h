// PNG: a one-bit page as 1-bit grey, a palette page as 4- or 8-bit palette with the received
// colours, a grey page as 4- or 8-bit grey, an RGB page as 8-bit RGB, and with alpha as 8-bit
// RGBA, with the page's resolution in pHYs. Every delivered row is already a PNG row of its
// depth; rows are filtered and deflated in bands (PngRowCoder), written as IDAT chunks of one
// band or of several small ones.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "host/encode/png_chunks.h"
#include "host/encode/png_row_coder.h"
#include "host/encode/png_settings.h"
#include "host/kit/image_writer.h"

namespace pcxhost {

class PngWriter final : public ImageWriter {
  public:
    PngWriter(const PageImage& image, std::FILE* out, PngSettings settings);

    void WriteRow(const uint8_t* row) override { coder_.WriteRow(row); }
    void Finish() override;

  private:
    void WriteHeader(const PageImage& image);
    void WriteImageData(std::span<const uint8_t> piece);

    std::FILE* out_;
    bool startWriteback_;  // PngSettings::startWriteback
    PngChunkStream chunks_;
    std::vector<uint8_t> gathered_;   // small pieces of the stream not yet written
    std::size_t sinceWriteback_ = 0;  // bytes written since the last StartWriteback
    PngRowCoder coder_;
};

}  // namespace pcxhost
