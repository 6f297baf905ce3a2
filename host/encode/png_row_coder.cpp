#include "host/encode/png_row_coder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "host/encode/png_row_filter.h"
#include "host/kit/image_writer.h"
#include "host/kit/pixel_rows.h"

namespace pcxhost {
namespace {

// Packed 4-bit rows repeat in longer strings than igzip's hash finds: on the 4-plane 16-colour
// page of bench/compare-peers (8000 x 8000, unfiltered rows in bands of 128 KiB with their
// history), igzip's levels 1 to 3 wrote 8.2 to 8.7 MB, zlib's levels 4, 5, 6 and 7 7.60, 7.43,
// 7.24 and 7.17 MB in 0.8, 1.1, 1.8 and 3.0 s on one core. The fast levels take zlib's level 6
// for 4-bit pages, the smallest that matches what other encoders write (7.24 MB, zlib's level
// 7 over the whole page).
constexpr int kFourBitLevel = 6;

int LevelFor(const PageImage& image, int level) {
    const bool fast = level >= 1 && level <= 3;
    return fast && image.bitsPerPixel == 4 ? kFourBitLevel : level;
}

// The colours of a palette page, one for every index a row can hold, as every host renders
// them (black past the colours received).
std::vector<Rgb> FullPalette(const PageImage& image) {
    const ColourTable colours = MakeColourTable(image);
    return {colours.begin(), colours.begin() + (std::size_t{1} << image.bitsPerPixel)};
}

// The bytes of a band's first rows on which filtered and unfiltered palette rows are tried, by
// the page's own coder: igzip alone chose worse on flat pages (a file 24% larger).
constexpr std::size_t kTrialBytes = 8 * 1024;

unsigned Lightness(const Rgb& colour) {
    return 299u * colour.red + 587u * colour.green + 114u * colour.blue;
}

}  // namespace

PngRowCoder::PngRowCoder(const PageImage& image, PngSettings settings, ParallelDeflate::Sink sink)
    : rowBytes_(image.RowBytes()),
      pixelBytes_(image.kind == ImageKind::Rgb ? (image.alpha ? 4 : 3) : 1),
      adaptive_(image.bitsPerPixel >= 8),
      tryUnfiltered_(adaptive_ && settings.tryUnfiltered),
      rowsPerBand_(std::max<std::size_t>(1, settings.bandBytes / (rowBytes_ + 1))),
      height_(static_cast<std::size_t>(std::max(image.height, 0))),
      lastRow_(rowBytes_) {
    if (image.kind == ImageKind::Palette) {
        storedPalette_ = FullPalette(image);
        if (image.bitsPerPixel == 8) {
            std::array<uint8_t, 256> order;
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
                return Lightness(storedPalette_[a]) < Lightness(storedPalette_[b]);
            });
            std::vector<Rgb> sorted(storedPalette_.size());
            for (std::size_t rank = 0; rank < order.size(); ++rank) {
                indexMap_[order[rank]] = static_cast<uint8_t>(rank);
                sorted[rank] = storedPalette_[order[rank]];
            }
            storedPalette_ = std::move(sorted);
            remapped_ = true;
        }
    }
    const std::size_t bands = (height_ + rowsPerBand_ - 1) / rowsPerBand_;
    const unsigned threads =
        static_cast<unsigned>(std::clamp<std::size_t>(bands, 1, std::max(1u, settings.threads)));
    deflate_ = std::make_unique<ParallelDeflate>(
        LevelFor(image, settings.level), threads, settings.workers,
        [this](ParallelDeflate::Band& band) { return Prepare(band); }, std::move(sink));
}

// A band's input: the row above its first row (for every band but the first), then its rows.
std::span<const uint8_t> PngRowCoder::Prepare(ParallelDeflate::Band& band) const {
    std::vector<uint8_t>& input = band.input;
    if (remapped_)
        for (uint8_t& index : input) index = indexMap_[index];
    const std::size_t above = std::min(input.size(), band.sequence == 0 ? 0 : rowBytes_);
    const std::size_t rows = (input.size() - above) / rowBytes_;
    band.prepared.resize(rows * (rowBytes_ + 1));
    const auto filterRows = [&](std::size_t from, std::size_t to, bool filtered, uint8_t* into) {
        for (std::size_t y = from; y < to; ++y) {
            const uint8_t* row = input.data() + above + y * rowBytes_;
            const uint8_t* rowAbove = y > 0 || above > 0 ? row - rowBytes_ : nullptr;
            uint8_t* out = into + (y - from) * (rowBytes_ + 1);
            if (filtered)
                FilterRowAdaptive(row, rowAbove, rowBytes_, pixelBytes_, out);
            else
                FilterRow(PngFilter::None, row, rowAbove, rowBytes_, pixelBytes_, out);
        }
    };
    bool filtered = adaptive_;
    if (filtered && (remapped_ || tryUnfiltered_)) {
        // Palette indices are predicted well on smooth pages and badly on dithered ones, which
        // deflate better unfiltered: the band's first rows, compressed both ways, choose.
        const std::size_t trial = std::min(rows, kTrialBytes / (rowBytes_ + 1) + 1);
        std::vector<uint8_t> unfiltered(trial * (rowBytes_ + 1)), packed, packedUnfiltered;
        filterRows(0, trial, true, band.prepared.data());
        filterRows(0, trial, false, unfiltered.data());
        thread_local const std::unique_ptr<BandDeflater> trialDeflater = BandDeflater::ForTrials();
        trialDeflater->Compress({band.prepared.data(), unfiltered.size()}, {}, false, packed);
        trialDeflater->Compress(unfiltered, {}, false, packedUnfiltered);
        filtered = packed.size() <= packedUnfiltered.size();
    }
    filterRows(0, rows, filtered, band.prepared.data());
    return band.prepared;
}

void PngRowCoder::WriteRow(const uint8_t* row) {
    if (rowsWritten_ == height_) throw WriteError("more rows than the image has");
    ParallelDeflate::Band& band = deflate_->open();
    std::vector<uint8_t>& input = band.input;
    // The filtered rows' room is taken on this thread, not by the worker that filters them:
    // taken by the workers, each in its own heap and freed by others, it took the 20-page DCX
    // file of bench/compare-peers to peaks of 23 to 31 MB, 20 to 26 so.
    if (rowsInBand_ == 0) band.prepared.reserve(rowsPerBand_ * (rowBytes_ + 1));
    if (rowsInBand_ == 0 && rowsWritten_ > 0)
        input.insert(input.end(), lastRow_.begin(), lastRow_.end());
    input.insert(input.end(), row, row + rowBytes_);
    ++rowsWritten_;
    if (++rowsInBand_ == rowsPerBand_ || rowsWritten_ == height_) {
        std::memcpy(lastRow_.data(), row, rowBytes_);
        rowsInBand_ = 0;
        deflate_->Submit(rowsWritten_ == height_);
    }
}

void PngRowCoder::Finish() {
    if (rowsWritten_ != height_) throw WriteError("the image ended before its last row");
    deflate_->Finish();
}

}  // namespace pcxhost
