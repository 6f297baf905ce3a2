// PNG's row filters: each row is stored as a filter type byte and the row's bytes less a
// prediction from the bytes to the left (a pixel back), above, or both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcxhost {

enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Writes a filter type byte and then `bytes` filtered bytes of `row` to `out` (1 + `bytes`
// bytes). `above` is the row before, or null for the image's first row, where Up is stored as
// None and Paeth as Sub, their equals over PNG's row of zeros. `pixelBytes` is the distance to the
// byte on the left: the bytes of a whole pixel, and 1 for pixels smaller than a byte.
void FilterRow(PngFilter filter, const uint8_t* row, const uint8_t* above, std::size_t bytes,
               int pixelBytes, uint8_t* out);

}  // namespace pcxhost

namespace pcxhost {

// As FilterRow, with the filter of Up, Average and Paeth whose bytes are the smallest taken as
// signed numbers (PNG's usual guess at what compresses best), judged on a quarter of a long
// row's bytes; Sub for the first row. Only the chosen filter is written.
void FilterRowAdaptive(const uint8_t* row, const uint8_t* above, std::size_t bytes, int pixelBytes,
                       uint8_t* out);

}  // namespace pcxhost
