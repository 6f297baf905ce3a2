// The guard against small files that announce huge images, decided from a page's header and
// the size of its file before any row is decoded.
//
//  - Truncated: run-length data store at most 63 bytes of a row in 2 bytes (a run), and a row's
//    last byte alone in 1, so a row of n bytes takes at least 2 * (n / 63) bytes, plus 2 for a
//    remainder of 2 to 62 bytes or 1 for a remainder of 1; Snapshot rows take all their bytes.
//    A page whose file holds less than an eighth of that least size for all its rows is refused:
//    what little is there cannot be a meaningful part of the image. A file cut shorter than its
//    rows but above that share is converted, and its damage reported.
//    The pages of one input share its bytes: a page is refused, too, when its least size and
//    that of the input's pages before it come to more than eight times the file's bytes, as
//    when the entries of a DCX page table all point at one header.
//  - Pixels: a page of more than `maxPixels` pixels (width x height) is refused, and so is a page
//    that brings the pages of its input above kInputPixelsFactor x `maxPixels`. 0 lifts both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/kit/page_header.h"

namespace pcxhost {

// Passes a 20000 x 28000 page (a large one-bit scan) and refuses 32767 x 32767.
inline constexpr uint64_t kDefaultMaxPixels = 600'000'000;
inline constexpr uint64_t kInputPixelsFactor = 10;
inline constexpr uint64_t kTruncatedShare = 8;  // refused below 1/8 of the least data

// The least bytes in which one row of `header` (all its planes) can be stored.
uint64_t LeastRowBytes(const PageHeader& header);
// The least bytes in which the rows of `header` (height rows) can be stored.
uint64_t LeastDataBytes(const PageHeader& header);
// Where the file must reach for the page not to be refused as truncated (by its own rows).
uint64_t PlausibleEnd(const PageHeader& header);

// Why a page must not be decoded, or nothing. `pixelsBefore` counts the pixels of the pages of
// the same input already decoded, `leastBytesBefore` the sum of their LeastDataBytes.
std::optional<std::string> SizeRefusal(const PageHeader& header, uint64_t maxPixels,
                                       uint64_t pixelsBefore, uint64_t leastBytesBefore = 0);

}  // namespace pcxhost
