// PNG: a one-bit page as 1-bit grey, a palette page as 4- or 8-bit palette with the received
// colours, a grey page as 4- or 8-bit grey, an RGB page as 8-bit RGB, and with alpha as 8-bit
// RGBA. Every delivered row is already a PNG row of its depth; rows are filtered and deflated in
// bands (PngSettings), on several threads where the settings allow, and written as one IDAT chunk
// a band.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/encode/parallel_deflate.h"
#include "host/encode/png_chunks.h"
#include "host/encode/png_row_filter.h"
#include "host/encode/png_settings.h"
#include "host/kit/image_writer.h"

namespace pcxhost {

class PngWriter final : public ImageWriter {
  public:
    PngWriter(const PageImage& image, std::FILE* out, PngSettings settings);

    void WriteRow(const uint8_t* row) override;
    void Finish() override;

  private:
    void WriteHeader(const PageImage& image);
    std::span<const uint8_t> Prepare(ParallelDeflate::Band& band) const;

    PngChunkStream chunks_;
    std::size_t rowBytes_;
    int pixelBytes_;
    // Measured on large photo-like and flat pages: rows of one-bit and 4-bit pixels pack best
    // unfiltered (a byte holds several pixels, which no filter predicts). 8-bit and RGB rows
    // take the best of Up, Average and Paeth row by row: Average alone wrote photo-like pages
    // 4% smaller than Up or Paeth, but flat ones twice as large; the choice row by row is as
    // small as the best of them on either, its cost spread over the compressing threads.
    // 8-bit palette bands are filtered so only when their first rows deflate smaller filtered
    // than not: a page of 256 colours dithered by ImageMagick came out 19% smaller unfiltered
    // (38.6 MB against 47.7), a smooth one (bench/compare-peers' 8bit-photo) keeps its filters.
    bool adaptive_;
    // For 8-bit palette pages: the index each delivered index is stored as, the palette being
    // stored in order of lightness, so that neighbouring pixels of similar colour have
    // neighbouring indices and the filters can predict them.
    bool remapped_ = false;
    std::array<uint8_t, 256> indexMap_{};
    std::size_t rowsPerBand_;
    std::size_t height_;
    std::size_t rowsWritten_ = 0;
    std::size_t rowsInBand_ = 0;
    std::vector<uint8_t> lastRow_;  // the row above the next band's first row
    std::unique_ptr<ParallelDeflate> deflate_;
};

}  // namespace pcxhost
