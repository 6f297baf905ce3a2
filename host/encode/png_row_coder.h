// A page's rows filtered as PNG filters them (a filter byte before each row) and deflated into
// one zlib stream, in bands on several threads (PngSettings): a PNG's image data, and equally
// the Flate stream with PNG predictors that a PDF image holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/encode/parallel_deflate.h"
#include "host/encode/png_settings.h"
#include "host/kit/page_image.h"

namespace pcxhost {

class PngRowCoder {
  public:
    // `sink` receives the stream's pieces in order, one at a time, from the caller's thread
    // or a compressing one (ParallelDeflate::Sink), until Finish returns.
    PngRowCoder(const PageImage& image, PngSettings settings, ParallelDeflate::Sink sink);

    // Palette pages: the colour of every index a coded row can hold, black past the received
    // ones. An 8-bit page's indices are coded in order of their colours' lightness, so that
    // neighbouring pixels of similar colour have neighbouring indices and the filters can
    // predict them; this is the palette in that order.
    const std::vector<Rgb>& storedPalette() const { return storedPalette_; }

    // One row as the filter delivers it. Throws WriteError past the page's height.
    void WriteRow(const uint8_t* row);
    // After the last row: the rest of the stream. Throws WriteError before it.
    void Finish();

  private:
    std::span<const uint8_t> Prepare(ParallelDeflate::Band& band) const;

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
    bool tryUnfiltered_;  // PngSettings::tryUnfiltered: every 8-bit and RGB band is tried so
    std::vector<Rgb> storedPalette_;
    bool remapped_ = false;
    std::array<uint8_t, 256> indexMap_{};  // delivered index -> stored index
    std::size_t rowsPerBand_;
    std::size_t height_;
    std::size_t rowsWritten_ = 0;
    std::size_t rowsInBand_ = 0;
    std::vector<uint8_t> lastRow_;  // the row above the next band's first row
    std::unique_ptr<ParallelDeflate> deflate_;
};

}  // namespace pcxhost
