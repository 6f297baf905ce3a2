// The row conversions in plain C++: the baseline kernels, and the short rows and row ends of the
// wider kernels. Everything here has internal linkage, so that each kernel file compiles its own
// copy with its own instruction set and no copy built for a wider set can stand in for another.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pcx/kernels/kernels.h"

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// An integer whose bytes, as they lie in memory, are bytes[0], bytes[1], ...
template <typename Word, std::size_t N>
constexpr Word InMemoryOrder(const std::array<uint8_t, N>& bytes) {
    static_assert(sizeof(Word) >= N);
    Word word = 0;
    for (std::size_t i = 0; i < N; ++i)
        word |= static_cast<Word>(bytes[i]) << (8 * (kLittleEndian ? i : sizeof(Word) - 1 - i));
    return word;
}

// ---- plane merging

// The smallest unsigned integer of `bytes` bytes or more.
template <std::size_t Bytes>
using GroupWord = std::conditional_t<
    Bytes <= 1, uint8_t,
    std::conditional_t<Bytes <= 2, uint16_t, std::conditional_t<Bytes <= 4, uint32_t, uint64_t>>>;

// One plane byte of Bits bits per pixel spread over its 8 / Bits pixels at OutBits (4 or 8) bits
// per delivered pixel: a group of delivered bytes, in memory order, each pixel's bits at the
// bottom of its field. Shifting a group left by p * Bits moves the bits of plane p into place in
// every field at once, and groups of several planes are merged by OR.
template <int Bits, int OutBits>
struct Spread {
    static constexpr int kPixels = 8 / Bits;
    static constexpr int kBytes = kPixels * OutBits / 8;
    using Group = GroupWord<kBytes>;

    static constexpr std::array<Group, 256> Table() {
        std::array<Group, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            std::array<uint8_t, kBytes> out{};
            for (int x = 0; x < kPixels; ++x) {
                const int value = (byte >> (8 - Bits * (x + 1))) & ((1 << Bits) - 1);
                if constexpr (OutBits == 8)
                    out[x] = static_cast<uint8_t>(value);
                else
                    out[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? value << 4 : value);
            }
            table[byte] = InMemoryOrder<Group>(out);
        }
        return table;
    }
    static constexpr std::array<Group, 256> kTable = Table();
};

// Merges Planes planes of Bits bits into OutBits-bit pixels, from plane byte `firstGroup` on:
// plane 0 gives the lowest bits of a pixel. A plane byte whose pixels run past the width is
// merged in full and only the row's own bytes are stored; with an odd width at 4 bits the last
// byte's low nibble is 0.
template <int Bits, int OutBits, int Planes>
void MergePlanes(const uint8_t* const* planes, uint32_t width, uint8_t* out,
                 uint32_t firstGroup = 0) {
    using S = Spread<Bits, OutBits>;
    std::array<const uint8_t*, Planes> plane;
    std::copy_n(planes, Planes, plane.begin());
    const auto group = [&plane](uint32_t k) {
        typename S::Group g = S::kTable[plane[Planes - 1][k]];
        for (int p = Planes - 2; p >= 0; --p)
            g = static_cast<typename S::Group>((g << Bits) | S::kTable[plane[p][k]]);
        return g;
    };
    out += firstGroup * S::kBytes;
    const uint32_t whole = width / S::kPixels;
    for (uint32_t k = firstGroup; k < whole; ++k, out += S::kBytes) {
        const typename S::Group g = group(k);
        std::memcpy(out, &g, S::kBytes);
    }
    if (const uint32_t rest = width % S::kPixels) {
        const typename S::Group g = group(whole);
        const uint32_t bytes = (rest * OutBits + 7) / 8;
        std::memcpy(out, &g, bytes);
        if (OutBits == 4 && rest % 2 == 1) out[bytes - 1] &= 0xF0;
    }
}

template <int Bits, int OutBits, int Planes>
void MergeRow(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    MergePlanes<Bits, OutBits, Planes>(planes, width, out);
}

// ---- 24-bit rows

// Each pixel is stored by three single-byte stores: the row ends exactly after 3 * width bytes.
inline void StorePixel(uint8_t* out, uint32_t pixel) {
    const auto bytes = std::bit_cast<std::array<uint8_t, 4>>(pixel);
    std::memcpy(out, bytes.data(), 3);
}

// A 16-bit word's delivered bytes split by its two bytes: each 5-bit field f becomes
// (f << 3) | (f >> 2), and the middle field, whose bits both bytes share, splits into two parts
// that do not overlap. Each entry holds its part of the pixel's three bytes in memory order.
struct Words16Tables {
    std::array<uint32_t, 256> high, low;
};

constexpr Words16Tables MakeWords16Tables() {
    Words16Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t top = (b >> 2) & 31, midHigh = b & 3;  // bit 7 of the high byte is ignored
        const uint32_t midLow = b >> 5, bottom = b & 31;
        t.high[b] =
            InMemoryOrder<uint32_t, 3>({static_cast<uint8_t>((top << 3) | (top >> 2)),
                                        static_cast<uint8_t>((midHigh << 6) | (midHigh << 1)), 0});
        t.low[b] =
            InMemoryOrder<uint32_t, 3>({0, static_cast<uint8_t>((midLow << 3) | (midLow >> 2)),
                                        static_cast<uint8_t>((bottom << 3) | (bottom >> 2))});
    }
    return t;
}

constexpr Words16Tables kWords16 = MakeWords16Tables();

// Pixels [from, width): each pixel is stored as a 4-byte word whose fourth byte the next pixel
// overwrites, and the last pixel with exact stores.
inline void ExpandWords16(const uint8_t* const* planes, uint32_t width, uint8_t* out,
                          uint32_t from = 0) {
    if (from >= width) return;
    const uint8_t* in = planes[0] + 2 * from;
    out += 3 * from;
    for (uint32_t x = from; x + 1 < width; ++x, in += 2, out += 3) {
        const uint32_t pixel = kWords16.low[in[0]] | kWords16.high[in[1]];
        std::memcpy(out, &pixel, sizeof pixel);
    }
    StorePixel(out, kWords16.low[in[0]] | kWords16.high[in[1]]);
}

// Planes 0, 1 and 2 give a pixel's bytes in that order; stored as in ExpandWords16.
inline void InterleaveThreePlanes(const uint8_t* const* planes, uint32_t width, uint8_t* out,
                                  uint32_t from = 0) {
    if (from >= width) return;
    const uint8_t* r = planes[0];
    const uint8_t* g = planes[1];
    const uint8_t* b = planes[2];
    out += 3 * from;
    uint32_t x = from;
    for (; x + 1 < width; ++x, out += 3) {
        const uint32_t pixel = InMemoryOrder<uint32_t, 3>({r[x], g[x], b[x]});
        std::memcpy(out, &pixel, sizeof pixel);
    }
    StorePixel(out, InMemoryOrder<uint32_t, 3>({r[x], g[x], b[x]}));
}

// Planes 0, 1, 2 and 3 give a pixel's four bytes in that order: red, green, blue, alpha.
inline void InterleaveFourPlanes(const uint8_t* const* planes, uint32_t width, uint8_t* out,
                                 uint32_t from = 0) {
    const uint8_t* r = planes[0];
    const uint8_t* g = planes[1];
    const uint8_t* b = planes[2];
    const uint8_t* a = planes[3];
    for (uint32_t x = from; x < width; ++x) {
        const uint32_t pixel = InMemoryOrder<uint32_t, 4>({r[x], g[x], b[x], a[x]});
        std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
}

// ---- flat stretches of 16-bit, 24-bit and RGBA rows

// Flat rows hold stretches where every plane repeats one byte; the pixels they make repeat too,
// and are stored without looking each up. Photo-like rows almost never hold one: the question,
// one word of the first plane for 8 pixels, costs them little.
constexpr uint32_t kFlatSpan = 8;

inline uint64_t SpanWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The 8 bytes of each plane from x on, when every plane repeats one byte there.
template <std::size_t Planes>
bool FlatSpan(const std::array<const uint8_t*, Planes>& plane, uint32_t x,
              std::array<uint64_t, Planes>& words) {
    for (std::size_t p = 0; p < Planes; ++p) {
        words[p] = SpanWord(plane[p] + x);
        if (words[p] != plane[p][x] * 0x0101010101010101u) return false;
    }
    return true;
}

template <std::size_t Planes>
bool SameSpan(const std::array<const uint8_t*, Planes>& plane, uint32_t x,
              const std::array<uint64_t, Planes>& words) {
    for (std::size_t p = 0; p < Planes; ++p)
        if (SpanWord(plane[p] + x) != words[p]) return false;
    return true;
}

// Stores the same pixel of Bytes bytes (in memory order, at the bottom of `pixel`) kFlatSpan
// times, as 8-byte words.
template <std::size_t Bytes>
void StoreFlatSpan(uint8_t* out, uint32_t pixel) {
    static_assert(kFlatSpan == 8);
    const auto store = [&out](uint64_t lowFirst) {
        if constexpr (!kLittleEndian) lowFirst = __builtin_bswap64(lowFirst);
        std::memcpy(out, &lowFirst, sizeof lowFirst);
        out += sizeof lowFirst;
    };
    uint64_t v = kLittleEndian ? pixel : __builtin_bswap32(pixel);  // byte 0 lowest
    if constexpr (Bytes == 3) {
        v &= 0xFFFFFF;
        store(v | v << 24 | v << 48);
        store(v >> 16 | v << 8 | v << 32 | v << 56);
        store(v >> 8 | v << 16 | v << 40);
    } else {
        for (int i = 0; i < 4; ++i) store(v | v << 32);
    }
}

// Interleaves as InterleaveThreePlanes and InterleaveFourPlanes do, each flat stretch as one
// pixel repeated, as long as the stretches after it repeat the same. Every pixel of a stretch is
// stored as a 4-byte word, the next pixel's first byte too with three planes: the stretches stop
// short of the row's last pixel.
template <std::size_t Planes>
void InterleaveFlatSpans(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    std::array<const uint8_t*, Planes> plane;
    std::copy_n(planes, Planes, plane.begin());
    const auto pixel = [&plane](uint32_t x) {
        std::array<uint8_t, 4> bytes{};
        for (std::size_t p = 0; p < Planes; ++p) bytes[p] = plane[p][x];
        return std::bit_cast<uint32_t>(bytes);
    };
    uint32_t x = 0;
    while (x + kFlatSpan < width) {
        std::array<uint64_t, Planes> words;
        if (FlatSpan(plane, x, words)) {
            const uint32_t same = pixel(x);
            do {
                StoreFlatSpan<Planes>(out + Planes * x, same);
                x += kFlatSpan;
            } while (x + kFlatSpan < width && SameSpan(plane, x, words));
            continue;
        }
        for (const uint32_t end = x + kFlatSpan; x < end; ++x) {
            const uint32_t word = pixel(x);
            std::memcpy(out + Planes * x, &word, sizeof word);
        }
    }
    if constexpr (Planes == 3)
        InterleaveThreePlanes(planes, width, out, x);
    else
        InterleaveFourPlanes(planes, width, out, x);
}

// Expands as ExpandWords16 does, each flat stretch of 8 equal words as one pixel repeated.
inline void ExpandWords16Row(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    const uint8_t* const in = planes[0];
    const auto pixel = [in](uint32_t x) {
        return kWords16.low[in[2 * x]] | kWords16.high[in[2 * x + 1]];
    };
    uint32_t x = 0;
    while (x + kFlatSpan < width) {
        const uint64_t first = SpanWord(in + 2 * x);
        if (first == SpanWord(in + 2 * x + 8) && first == (first & 0xFFFF) * 0x0001000100010001u) {
            const uint32_t same = pixel(x);
            do {
                StoreFlatSpan<3>(out + 3 * x, same);
                x += kFlatSpan;
            } while (x + kFlatSpan < width && SpanWord(in + 2 * x) == first &&
                     SpanWord(in + 2 * x + 8) == first);
            continue;
        }
        for (const uint32_t end = x + kFlatSpan; x < end; ++x) {
            const uint32_t word = pixel(x);
            std::memcpy(out + 3 * x, &word, sizeof word);
        }
    }
    ExpandWords16(planes, width, out, x);
}

inline void InterleaveRow(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    InterleaveFlatSpans<3>(planes, width, out);
}

inline void InterleaveFourRow(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    InterleaveFlatSpans<4>(planes, width, out);
}

// The baseline set's conversions, by Conversion; the wider sets start from it.
constexpr std::array<ConvertRow, kConversionCount> kPortableConversions = {
    nullptr,           MergeRow<1, 4, 2>, MergeRow<1, 4, 3>, MergeRow<1, 4, 4>,
    MergeRow<2, 4, 1>, MergeRow<2, 4, 2>, MergeRow<2, 8, 3>, MergeRow<2, 8, 4>,
    MergeRow<4, 8, 2>, ExpandWords16Row,  InterleaveRow,     InterleaveFourRow,
};

}  // namespace
