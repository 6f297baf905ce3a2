#include "palette_expansion.h"

#include <immintrin.h>

#include <cstring>

namespace pcxhost {
namespace {

// From `x` on, one pixel at a time.
void ExpandTail(const uint8_t* indices, int x, int width, const ColourWords& colours,
                uint8_t* out) {
    for (; x < width; ++x) std::memcpy(out + 3 * x, &colours[indices[x]], 3);
}

void ExpandPortable(const uint8_t* indices, int width, const ColourWords& colours, uint8_t* out) {
    // Each colour stored as a 4-byte word whose fourth byte the next pixel overwrites; the
    // last pixel, which has no next one, on its own.
    int x = 0;
    for (; x + 1 < width; ++x) std::memcpy(out + 3 * x, &colours[indices[x]], 4);
    ExpandTail(indices, x, width, colours, out);
}

// Sixty-four pixels at a time, by byte permutes alone: each channel's 256 values sit in four
// registers; two permutes over 128-byte tables look an index up in both halves, its top bit
// chooses. The three channels are then interleaved into 192 bytes by one two-table permute
// (red and green) and one masked permute (blue) per 64 bytes. Every store is whole and inside
// the row.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ExpandAvx512(const uint8_t* indices, int width,
                                                                 const ColourWords& colours,
                                                                 uint8_t* out) {
    alignas(64) uint8_t channels[3][256];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) channels[c][i] = uint8_t(colours[i] >> (8 * c));
    __m512i table[3][4];
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 4; ++q) table[c][q] = _mm512_load_si512(channels[c] + 64 * q);
    // Byte p of output vector v is channel (64v + p) % 3 of pixel (64v + p) / 3: red and green
    // from the 128 bytes red|green, blue from its own register where the mask says.
    alignas(64) uint8_t redGreen[3][64], blue[3][64];
    __mmask64 blueBytes[3] = {0, 0, 0};
    for (int v = 0; v < 3; ++v) {
        for (int p = 0; p < 64; ++p) {
            const int pixel = (64 * v + p) / 3, channel = (64 * v + p) % 3;
            redGreen[v][p] = uint8_t(channel == 1 ? 64 + pixel : pixel);
            blue[v][p] = uint8_t(pixel);
            if (channel == 2) blueBytes[v] |= __mmask64{1} << p;
        }
    }
    __m512i redGreenOrder[3], blueOrder[3];
    for (int v = 0; v < 3; ++v) {
        redGreenOrder[v] = _mm512_load_si512(redGreen[v]);
        blueOrder[v] = _mm512_load_si512(blue[v]);
    }
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i index = _mm512_loadu_si512(indices + x);
        const __mmask64 upper = _mm512_movepi8_mask(index);
        __m512i channel[3];
        for (int c = 0; c < 3; ++c) {
            __m512i low = _mm512_permutex2var_epi8(table[c][0], index, table[c][1]);
            __m512i high = _mm512_permutex2var_epi8(table[c][2], index, table[c][3]);
            channel[c] = _mm512_mask_blend_epi8(upper, low, high);
        }
        for (int v = 0; v < 3; ++v) {
            __m512i bytes = _mm512_permutex2var_epi8(channel[0], redGreenOrder[v], channel[1]);
            bytes = _mm512_mask_permutexvar_epi8(bytes, blueBytes[v], blueOrder[v], channel[2]);
            _mm512_storeu_si512(out + 3 * x + 64 * v, bytes);
        }
    }
    ExpandTail(indices, x, width, colours, out);
}

bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

std::vector<ExpansionPath> AvailableExpansionPaths() {
    std::vector<ExpansionPath> paths{ExpansionPath::Portable};
    if (HasAvx512()) paths.push_back(ExpansionPath::Avx512);
    return paths;
}

ExpansionPath FastestExpansionPath() {
    static const ExpansionPath fastest = AvailableExpansionPaths().back();
    return fastest;
}

void ExpandIndices(const uint8_t* indices, int width, const ColourWords& colours, uint8_t* out,
                   ExpansionPath path) {
    switch (path) {
        case ExpansionPath::Avx512:
            return ExpandAvx512(indices, width, colours, out);
        case ExpansionPath::Portable:
            return ExpandPortable(indices, width, colours, out);
    }
}

}  // namespace pcxhost
