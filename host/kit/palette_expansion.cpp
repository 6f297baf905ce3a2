#include "host/kit/palette_expansion.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/kit/process_tier.h"
#include "pcx/kernels/avx2_vectors.h"

namespace pcxhost {
namespace {

// From `x` on, one pixel at a time.
void ExpandTail(const uint8_t* indices, int x, int width, const ColourWords& colours,
                uint8_t* out) {
    for (; x < width; ++x) std::memcpy(out + 3 * x, &colours[indices[x]], 3);
}

// A colour's three bytes as a number, red in the low byte, whatever the processor's byte order.
uint64_t ColourValue(uint32_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word & 0xFFFFFF;
}

// Stores a number's 8 bytes low byte first.
void StoreLowFirst(uint8_t* out, uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
}

// Eight colours of three bytes, c[0] first, as three 8-byte words.
void StoreEightColours(uint8_t* out, const uint64_t (&c)[8]) {
    StoreLowFirst(out, c[0] | c[1] << 24 | c[2] << 48);
    StoreLowFirst(out + 8, c[2] >> 16 | c[3] << 8 | c[4] << 32 | c[5] << 56);
    StoreLowFirst(out + 16, c[5] >> 8 | c[6] << 16 | c[7] << 40);
}

// Eight pixels at a time, their colours assembled into three 8-byte words: three stores where
// one a pixel overlapped the next. Runs of equal indices, which flat pages are made of, repeat
// the same three words; whether one begins is asked every 64 pixels and after each run, so that
// photo-like rows, which hold none, pay for the question once in eight blocks.
void ExpandPortable(const uint8_t* indices, int width, const ColourWords& colours, uint8_t* out) {
    constexpr uint64_t kEveryByte = 0x0101010101010101u;
    const int blocks = width / 8 * 8;
    int x = 0;
    while (x < blocks) {
        uint64_t eight;
        std::memcpy(&eight, indices + x, sizeof eight);
        if (eight == indices[x] * kEveryByte) {
            const uint64_t c = ColourValue(colours[indices[x]]);
            const uint64_t same[8] = {c, c, c, c, c, c, c, c};
            uint64_t next = eight;
            for (; x < blocks && next == eight; x += 8, out += 24) {
                StoreEightColours(out, same);
                if (x + 16 <= width) std::memcpy(&next, indices + x + 8, sizeof next);
            }
            continue;
        }
        for (const int stop = std::min(x + 64, blocks); x < stop; x += 8, out += 24) {
            uint64_t c[8];
            for (int i = 0; i < 8; ++i) c[i] = ColourValue(colours[indices[x + i]]);
            StoreEightColours(out, c);
        }
    }
    for (; x < width; ++x, out += 3) std::memcpy(out, &colours[indices[x]], 3);
}

// Sixty-four pixels at a time, by byte permutes alone. Each channel's 256 values sit in four
// registers, looked up by permutes over 128-byte tables (two, and the index's top bit chooses;
// one for 4-bit indices, which reach only the first 16). The three channels are then
// interleaved into 192 bytes by one two-table permute (red and green) and one masked permute
// (blue) per 64 bytes. Every store is whole and inside the row.
struct PermuteTables {
    __m512i channel[3][4];
    __m512i redGreenOrder[3], blueOrder[3];
    __mmask64 blueBytes[3] = {0, 0, 0};

    [[gnu::target("avx512f,avx512bw,avx512vbmi")]] explicit PermuteTables(
        const ColourWords& colours) {
        alignas(64) uint8_t values[3][256];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) values[c][i] = uint8_t(colours[i] >> (8 * c));
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 4; ++q) channel[c][q] = _mm512_load_si512(values[c] + 64 * q);
        // Byte p of output vector v is channel (64v + p) % 3 of pixel (64v + p) / 3: red and
        // green from the 128 bytes red|green, blue from its own register where the mask says.
        alignas(64) uint8_t redGreen[3][64], blue[3][64];
        for (int v = 0; v < 3; ++v) {
            for (int p = 0; p < 64; ++p) {
                const int pixel = (64 * v + p) / 3, which = (64 * v + p) % 3;
                redGreen[v][p] = uint8_t(which == 1 ? 64 + pixel : pixel);
                blue[v][p] = uint8_t(pixel);
                if (which == 2) blueBytes[v] |= __mmask64{1} << p;
            }
            redGreenOrder[v] = _mm512_load_si512(redGreen[v]);
            blueOrder[v] = _mm512_load_si512(blue[v]);
        }
    }

    // The colours of 64 indices of 8 bits, or of 4 bits when `small`.
    [[gnu::target("avx512f,avx512bw,avx512vbmi")]] void Store(__m512i index, bool small,
                                                              uint8_t* out) const {
        const __mmask64 upper = _mm512_movepi8_mask(index);
        __m512i rgb[3];
        for (int c = 0; c < 3; ++c) {
            rgb[c] = _mm512_permutex2var_epi8(channel[c][0], index, channel[c][1]);
            if (!small) {
                __m512i high = _mm512_permutex2var_epi8(channel[c][2], index, channel[c][3]);
                rgb[c] = _mm512_mask_blend_epi8(upper, rgb[c], high);
            }
        }
        for (int v = 0; v < 3; ++v) {
            __m512i bytes = _mm512_permutex2var_epi8(rgb[0], redGreenOrder[v], rgb[1]);
            bytes = _mm512_mask_permutexvar_epi8(bytes, blueBytes[v], blueOrder[v], rgb[2]);
            _mm512_storeu_si512(out + 64 * v, bytes);
        }
    }
};

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ExpandAvx512(const uint8_t* indices, int width,
                                                                 const ColourWords& colours,
                                                                 uint8_t* out) {
    const PermuteTables tables(colours);
    int x = 0;
    for (; x + 64 <= width; x += 64)
        tables.Store(_mm512_loadu_si512(indices + x), false, out + 3 * x);
    ExpandTail(indices, x, width, colours, out);
}

// The two pixels of each row byte, the left one in the top bits, as a number of 6 bytes looked
// up by the byte; four bytes, eight pixels, assembled into three 8-byte words. The last pixels
// one by one. Starts at pixel `x`, which is even.
void ExpandNibblesPortable(const uint8_t* row, int x, int width, const ColourWords& colours,
                           uint8_t* out) {
    std::array<uint64_t, 256> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = ColourValue(colours[i >> 4]) | ColourValue(colours[i & 15]) << 24;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* bytes = row + x / 2;
        const uint64_t p0 = pairs[bytes[0]], p1 = pairs[bytes[1]];
        const uint64_t p2 = pairs[bytes[2]], p3 = pairs[bytes[3]];
        StoreLowFirst(out + 3 * x, p0 | p1 << 48);
        StoreLowFirst(out + 3 * x + 8, p1 >> 16 | p2 << 32);
        StoreLowFirst(out + 3 * x + 16, p2 >> 32 | p3 << 16);
    }
    for (; x < width; ++x) {
        const unsigned index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        std::memcpy(out + 3 * x, &colours[index], 3);
    }
}

// 32 row bytes become 64 indices: each byte widened to a 16-bit word, whose low byte (the
// first in memory, the left pixel) takes the top nibble and whose high byte the low one.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ExpandNibblesAvx512(const uint8_t* row,
                                                                        int width,
                                                                        const ColourWords& colours,
                                                                        uint8_t* out) {
    const PermuteTables tables(colours);
    const __m512i lowNibble = _mm512_set1_epi16(0x000F);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x / 2));
        __m512i words = _mm512_cvtepu8_epi16(bytes);
        __m512i index = _mm512_or_si512(_mm512_srli_epi16(words, 4),
                                        _mm512_slli_epi16(_mm512_and_si512(words, lowNibble), 8));
        tables.Store(index, true, out + 3 * x);
    }
    ExpandNibblesPortable(row, x, width, colours, out);
}

// 32 pixels a step: each channel's 16 colours in one byte shuffle, the three channels then
// interleaved into 96 bytes.
[[PCX_AVX2]] void ExpandNibblesAvx2(const uint8_t* row, int width, const ColourWords& colours,
                                    uint8_t* out) {
    __m256i channel[3];
    for (int c = 0; c < 3; ++c) {
        std::array<uint8_t, 16> values;
        for (int i = 0; i < 16; ++i) values[i] = uint8_t(colours[i] >> (8 * c));
        channel[c] = BothLanes(values);
    }
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x / 2));
        const __m128i left = _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble);
        const __m128i right = _mm_and_si128(bytes, lowNibble);
        const __m256i index =
            _mm256_setr_m128i(_mm_unpacklo_epi8(left, right), _mm_unpackhi_epi8(left, right));
        StoreInterleaved(out + 3 * x, _mm256_shuffle_epi8(channel[0], index),
                         _mm256_shuffle_epi8(channel[1], index),
                         _mm256_shuffle_epi8(channel[2], index));
    }
    ExpandNibblesPortable(row, x, width, colours, out);
}

bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

std::vector<ExpansionPath> AvailableExpansionPaths() {
    std::vector<ExpansionPath> paths{ExpansionPath::Portable};
    if (__builtin_cpu_supports("avx2")) paths.push_back(ExpansionPath::Avx2);
    if (HasAvx512()) paths.push_back(ExpansionPath::Avx512);
    return paths;
}

ExpansionPath FastestExpansionPath() {
    static const ExpansionPath fastest =
        ProcessTier() >= InstructionSet::Avx512 ? ExpansionPath::Avx512
        : ProcessTier() >= InstructionSet::Avx2 ? ExpansionPath::Avx2
                                                : ExpansionPath::Portable;
    return fastest;
}

void ExpandNibbles(const uint8_t* row, int width, const ColourWords& colours, uint8_t* out,
                   ExpansionPath path) {
    if (path == ExpansionPath::Avx512) return ExpandNibblesAvx512(row, width, colours, out);
    if (path == ExpansionPath::Avx2) return ExpandNibblesAvx2(row, width, colours, out);
    ExpandNibblesPortable(row, 0, width, colours, out);
}

void ExpandIndices(const uint8_t* indices, int width, const ColourWords& colours, uint8_t* out,
                   ExpansionPath path) {
    switch (path) {
        case ExpansionPath::Avx512:
            return ExpandAvx512(indices, width, colours, out);
        case ExpansionPath::Avx2:  // no AVX2 kernel of its own wins (palette_expansion.h)
        case ExpansionPath::Portable:
            return ExpandPortable(indices, width, colours, out);
    }
}

}  // namespace pcxhost
