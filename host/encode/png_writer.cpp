#include "host/encode/png_writer.h"

#include <cmath>
#include <vector>

#include "host/encode/early_writeback.h"

namespace pcxhost {
namespace {

enum PngColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kRgba = 6 };
constexpr uint8_t kPerMetre = 1;  // pHYs unit
constexpr double kMetresPerInch = 0.0254;
// Pieces of the stream are gathered into chunks of at least this many bytes: each chunk costs
// 12, and the bands of a flat page deflate to a few hundred bytes (on the flat 8-bit page of
// bench/compare-peers, a chunk a band made 6% of the file). Larger pieces, most bands of
// other pages, are written as they come, without a copy.
constexpr std::size_t kChunkBytes = 32 * 1024;
// The image data are handed to the disk every this many bytes (StartWriteback): on the
// photo-like 8-bit page of bench/compare-peers (28 MB) the sync before the rename took 26 ms
// of the conversion's 110 when the whole file waited for it, 3 ms so.
constexpr std::size_t kWritebackBytes = 4u << 20;

uint32_t PerMetre(int dpi) {
    return static_cast<uint32_t>(std::lround(dpi / kMetresPerInch));
}

}  // namespace

PngWriter::PngWriter(const PageImage& image, std::FILE* out, PngSettings settings)
    : out_(out),
      startWriteback_(settings.startWriteback),
      chunks_(out),
      coder_(image, settings, [this](std::span<const uint8_t> piece) { WriteImageData(piece); }) {
    WriteHeader(image);
}

void PngWriter::WriteHeader(const PageImage& image) {
    uint8_t header[13];
    PutBigEndian32(header, static_cast<uint32_t>(image.width));
    PutBigEndian32(header + 4, static_cast<uint32_t>(image.height));
    header[8] = static_cast<uint8_t>(image.kind == ImageKind::Rgb ? 8 : image.bitsPerPixel);
    header[9] = image.kind == ImageKind::Rgb       ? (image.alpha ? kRgba : kRgb)
                : image.kind == ImageKind::Palette ? kPalette
                                                   : kGrey;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, not interlaced
    chunks_.WriteSignature();
    chunks_.WriteChunk("IHDR", {header});

    uint8_t physical[9];
    PutBigEndian32(physical, PerMetre(image.resolution.horizontal));
    PutBigEndian32(physical + 4, PerMetre(image.resolution.vertical));
    physical[8] = kPerMetre;
    chunks_.WriteChunk("pHYs", {physical});
    if (image.kind != ImageKind::Palette) return;

    std::vector<uint8_t> entries;
    for (const Rgb& colour : coder_.storedPalette())
        entries.insert(entries.end(), {colour.red, colour.green, colour.blue});
    chunks_.WriteChunk("PLTE", {entries});
}

void PngWriter::WriteImageData(std::span<const uint8_t> piece) {
    if (gathered_.size() + piece.size() < kChunkBytes) {
        gathered_.insert(gathered_.end(), piece.begin(), piece.end());
        return;
    }
    chunks_.WriteChunk("IDAT", {gathered_, piece});
    sinceWriteback_ += gathered_.size() + piece.size();
    gathered_.clear();
    if (startWriteback_ && sinceWriteback_ >= kWritebackBytes) {
        StartWriteback(out_);
        sinceWriteback_ = 0;
    }
}

void PngWriter::Finish() {
    coder_.Finish();
    if (!gathered_.empty()) chunks_.WriteChunk("IDAT", {gathered_});
    chunks_.WriteChunk("IEND", {});
}

}  // namespace pcxhost
