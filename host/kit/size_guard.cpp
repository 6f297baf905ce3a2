/*
 * Judges from a page's header whether its claimed size is believable for the file, before its
 * pixels are decoded. The smallest possible encoding of the page is computed and compared with the
 * bytes present, then the pixel limits are applied. SizeRefusal returns the reason, or nothing
 * when the page may proceed.
 */
#include "host/kit/size_guard.h"

namespace pcxhost {
namespace {

constexpr uint64_t kLongestRun = 63;  // the 6-bit count of a run byte

std::string Size(const PageHeader& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels";
}

}  // namespace

uint64_t LeastRowBytes(const PageHeader& header) {
    if (header.rowBytes() <= 0) return 0;
    const auto rowBytes = uint64_t(header.rowBytes());
    if (header.raw()) return rowBytes;
    const uint64_t rest = rowBytes % kLongestRun;
    // A run takes two bytes for up to 63 equal ones, and a single leftover byte can stand alone.
    // 127 row bytes need 2 * 2 + 1 = 5, 128 need 6.
    return 2 * (rowBytes / kLongestRun) + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

uint64_t LeastDataBytes(const PageHeader& header) {
    if (header.height <= 0) return 0;
    return uint64_t(header.height) * LeastRowBytes(header);
}

uint64_t PlausibleEnd(const PageHeader& header) {
    return header.dataStart() + LeastDataBytes(header) / kTruncatedShare;
}

std::optional<std::string> SizeRefusal(const PageHeader& header, uint64_t maxPixels,
                                       uint64_t pixelsBefore, uint64_t leastBytesBefore) {
    const uint64_t least = LeastDataBytes(header);
    // Dividing by kTruncatedShare lets a partly cut file through.
    if (header.dataBytes() < least / kTruncatedShare)
        return "truncated: " + Size(header) + " need at least " + std::to_string(least) +
               " bytes of data, the file holds " + std::to_string(header.dataBytes());
    // Pages that overlap in the file can each pass alone, so their summed need is held against the
    // whole file.
    if (leastBytesBefore > 0 && (leastBytesBefore + least) / kTruncatedShare > header.fileEnd)
        return "truncated: " + Size(header) + " and the pages before it need at least " +
               std::to_string(leastBytesBefore + least) + " bytes of data, the file holds " +
               std::to_string(header.fileEnd);
    // A limit of 0 turns off both pixel checks, not the truncation checks above.
    if (maxPixels == 0 || header.width <= 0 || header.height <= 0) return std::nullopt;
    const uint64_t pixels = uint64_t(header.width) * uint64_t(header.height);
    if (pixels > maxPixels)
        return Size(header) + " is more than --max-pixels " + std::to_string(maxPixels);
    if (pixelsBefore + pixels > kInputPixelsFactor * maxPixels)
        return Size(header) + " would bring the file's pages to " +
               std::to_string(pixelsBefore + pixels) + " pixels, more than " +
               std::to_string(kInputPixelsFactor) + " x --max-pixels";
    return std::nullopt;
}

}  // namespace pcxhost
