// The AVX2 kernels (x86-64). Every function that uses AVX2 carries the target attribute, and the
// file is compiled for the baseline target: inline functions that this file shares with the
// baseline code (the standard library's among them) are then never compiled for AVX2, so no copy
// of them that needs AVX2 can be linked in where the baseline code calls them. The kernels
// themselves are flattened, which builds everything they call into them with AVX2.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "pcx/kernels/avx2_vectors.h"
#include "pcx/kernels/kernel_tiers.h"
#include "pcx/kernels/portable_conversions.h"
#include "pcx/kernels/run_length_blocks.h"

#define PCX_AVX2_KERNEL gnu::target("avx2"), gnu::flatten

static_assert(kLittleEndian);  // the byte of a group below is picked by its shift

namespace {

// ---- run-length rows

// A stretch of up to kBlendedLiterals literals and the short run after it, stored at once: the
// literals' chunk of 32 bytes with the run's value blended in from the end of the literals.
constexpr std::size_t kBlendedLiterals = kWideChunk - kWord;

// kWideChunk bytes of 0 and as many of 0xFF: the kWideChunk bytes that start `literals` bytes
// before the middle select the run's value past the literals.
constexpr std::array<uint8_t, 2 * kWideChunk> MakeRunPart() {
    std::array<uint8_t, 2 * kWideChunk> part{};
    for (std::size_t j = kWideChunk; j < part.size(); ++j) part[j] = 0xFF;
    return part;
}

constexpr auto kRunPart = MakeRunPart();

// ---- blocks of short runs, decoded in one piece
//
// Every code byte makes 0 to 4 row bytes (a literal 1, a run's code its count, a run's value 0;
// a run of 5 to 8 leaves 4 to its code and the rest to its value), and groups of four code bytes
// are compacted by one byte shuffle each, the shuffle looked up by the group's four counts: the
// usual emulation of a compress store, with 625 masks of 16 bytes in the table. Each group's
// 16-byte store is overwritten by the next. Against the loop of steps alone (a blended store a
// run), 8-bit photo-like rows decoded 1.16 to 1.4 times faster in paired runs; the runs of 5 to 8
// (in one block of 15 of those rows, in most blocks of a 256-colour photograph), which left
// their block to the loop of steps before, 0.84 times the time to PAM on such a page, one thread.
// Near the row's end such a block is decoded into room of its own and copied exactly
// (run_length_blocks.h): on 8-bit photo-like rows a fifth fewer instructions than the loop of
// steps there, on 1-bit photo-like rows a third (callgrind).

constexpr uint32_t kShortest = 4;  // the longest run a block decoded in one piece holds
constexpr uint32_t kCountValues = kShortest + 1;
constexpr uint32_t kGroupCodes = 4;  // code bytes a shuffle compacts
constexpr uint32_t kGroupMasks = kCountValues * kCountValues * kCountValues * kCountValues;

using GroupMasks = std::array<std::array<uint8_t, 16>, kGroupMasks>;

// Mask c0 + 5 c1 + 25 c2 + 125 c3 repeats code byte k of the group c_k times, in order.
constexpr GroupMasks MakeGroupMasks() {
    GroupMasks masks{};
    for (uint32_t i = 0; i < kGroupMasks; ++i) {
        uint32_t at = 0;
        for (uint32_t k = 0, rest = i; k < kGroupCodes; ++k, rest /= kCountValues)
            for (uint32_t n = 0; n < rest % kCountValues; ++n)
                masks[i][at++] = static_cast<uint8_t>(k);
    }
    return masks;
}

alignas(64) constexpr GroupMasks kGroupMask = MakeGroupMasks();
constexpr uint32_t kMaskBytes = sizeof kGroupMask.front();

// Bit i of `bits` as byte i of the vector: 0xFF when set.
[[PCX_AVX2]] __m256i BitsToBytes(uint32_t bits) {
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi64x(0x0000000000000000, 0x0101010101010101,
                                               0x0202020202020202, 0x0303030303030303));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The row bytes each of 32 code bytes makes: a literal 1, a run's code its count, a run's value
// 0 (the bits of `runs` and `values` mark the last two).
[[PCX_AVX2]] __m256i Counts(__m256i codes, uint32_t runs, uint32_t values) {
    return _mm256_andnot_si256(
        BitsToBytes(values),
        _mm256_blendv_epi8(_mm256_set1_epi8(1),
                           _mm256_and_si256(codes, _mm256_set1_epi8(kRunCount)),
                           BitsToBytes(runs)));
}

// Byte i of the result is byte i - 1 of v, byte 0 the last byte of `before`.
[[PCX_AVX2]] __m256i ShiftInByte(__m256i v, __m256i before) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
}

struct Avx2Blocks {
    static constexpr bool kDecodesShortBlocks = true;

    // A run of 5 to 8 leaves 4 of its bytes to its code and the rest to its value, which makes
    // them from the same byte: every code byte then makes at most 4. Only a run coded in the
    // block's last byte keeps them all, and leaves the block to the loop of steps.
    [[PCX_AVX2]] static std::ptrdiff_t DecodeShortBlock(const uint8_t* block, uint64_t runs,
                                                        uint64_t valueFirst, uint8_t* out) {
        const uint64_t values = (runs << 1) | valueFirst;
        const __m256i most = _mm256_set1_epi8(static_cast<char>(kShortest));
        __m256i source[2];
        alignas(32) uint32_t mask[kBlock / kGroupCodes], made[kBlock / kGroupCodes];
        __m256i counts[2];
        uint32_t long4 = 0;  // bit i: code byte i of a half makes more than kShortest
        for (uint32_t h = 0; h < 2; ++h) {
            const __m256i x = LoadVector(block + 32 * h);
            // Of the bytes with both top bits set, those that are not a run's value are its code.
            const __m256i tops = _mm256_set1_epi8(static_cast<char>(kRunFlags));
            const __m256i flagged = _mm256_cmpeq_epi8(_mm256_and_si256(x, tops), tops);
            const __m256i valueBytes = BitsToBytes(static_cast<uint32_t>(values >> (32 * h)));
            source[h] = _mm256_blendv_epi8(x, LoadVector(block + 32 * h + 1),
                                           _mm256_andnot_si256(valueBytes, flagged));
            counts[h] = _mm256_andnot_si256(
                valueBytes,
                _mm256_blendv_epi8(_mm256_set1_epi8(1),
                                   _mm256_and_si256(x, _mm256_set1_epi8(kRunCount)), flagged));
            long4 |=
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(counts[h], most)));
        }
        if (long4 != 0) {
            const __m256i excess[2] = {_mm256_subs_epu8(counts[0], most),
                                       _mm256_subs_epu8(counts[1], most)};
            if (_mm256_movemask_epi8(_mm256_cmpgt_epi8(excess[1], _mm256_setzero_si256())) < 0)
                return -1;
            counts[0] = _mm256_add_epi8(_mm256_min_epu8(counts[0], most),
                                        ShiftInByte(excess[0], _mm256_setzero_si256()));
            counts[1] = _mm256_add_epi8(_mm256_min_epu8(counts[1], most),
                                        ShiftInByte(excess[1], excess[0]));
        }
        for (uint32_t h = 0; h < 2; ++h) {
            // The byte offset of each group's mask.
            const __m256i pairs =
                _mm256_maddubs_epi16(counts[h], _mm256_set1_epi16(kMaskBytes * (1 + (5 << 8))));
            StoreVector(reinterpret_cast<uint8_t*>(mask + 8 * h),
                        _mm256_madd_epi16(pairs, _mm256_set1_epi32(1 + (25 << 16))));
            const __m256i sums = _mm256_maddubs_epi16(counts[h], _mm256_set1_epi8(1));
            StoreVector(reinterpret_cast<uint8_t*>(made + 8 * h),
                        _mm256_madd_epi16(sums, _mm256_set1_epi16(1)));
        }
        uint8_t* o = out;
        for (uint32_t q = 0; q < 4; ++q) {
            const __m128i bytes = q % 2 == 0 ? _mm256_castsi256_si128(source[q / 2])
                                             : _mm256_extracti128_si256(source[q / 2], 1);
            for (uint32_t g = 0; g < 4; ++g) {
                const uint32_t group = 4 * q + g;
                const __m128i shuffle = _mm_add_epi8(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(
                        reinterpret_cast<const uint8_t*>(kGroupMask.data()) + mask[group])),
                    _mm_set1_epi8(static_cast<char>(kGroupCodes * g)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, shuffle));
                o += made[group];
            }
        }
        return o - out;
    }

    // The row bytes of the block's codes: a literal 1, a run's code its count, a run's value 0.
    [[PCX_AVX2]] static std::ptrdiff_t BlockMakes(const uint8_t* block, uint64_t runs,
                                                  uint64_t valueFirst) {
        const uint64_t values = (runs << 1) | valueFirst;
        __m256i sums = _mm256_setzero_si256();
        for (uint32_t h = 0; h < 2; ++h)
            sums = _mm256_add_epi64(
                sums, _mm256_sad_epu8(Counts(LoadVector(block + 32 * h),
                                             static_cast<uint32_t>(runs >> (32 * h)),
                                             static_cast<uint32_t>(values >> (32 * h))),
                                      _mm256_setzero_si256()));
        const __m128i halves =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
    }

    [[PCX_AVX2]] static BlockBytes Scan(const uint8_t* p) {
        const __m256i tops = _mm256_set1_epi8(static_cast<char>(kRunFlags));
        // As signed bytes, the long runs' codes are those above 0xC0 + a word.
        const __m256i shortest = _mm256_set1_epi8(static_cast<char>(kRunFlags + kWord));
        BlockBytes masks{0, 0};
        for (std::size_t k = 0; k < kBlock / sizeof(__m256i); ++k) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + k);
            const __m256i flagged = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, tops), tops);
            const __m256i longCodes = _mm256_cmpgt_epi8(bytes, shortest);
            masks.flagged |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(flagged))}
                             << (32 * k);
            masks.longCodes |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(longCodes))}
                               << (32 * k);
        }
        return masks;
    }

    // A run of flat content: two stores of 32 bytes, kFlatReach, whatever its count (as
    // AVX-512's).
    [[PCX_AVX2]] static void StoreRun(uint8_t* out, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
        StoreVector(out, v);
        StoreVector(out + sizeof v, v);
    }

    static void StoreRunExactly(uint8_t* out, uint8_t value, uint32_t count) {
        FillExactly(out, value, count);
    }

    [[PCX_AVX2]] static bool StoreLiteralsAndRun(uint8_t* out, const uint8_t* in,
                                                 std::size_t literals, uint8_t value) {
        if (literals > kBlendedLiterals) return false;
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i runPart = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(kRunPart.data() + kWideChunk - literals));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out),
            _mm256_blendv_epi8(chunk, _mm256_set1_epi8(static_cast<char>(value)), runPart));
        return true;
    }
};

// The scanner leaves the codes' last bytes, up to a block and a half, for want of the bytes it
// reads past a block: they are decoded again from a copy with room after it, filled with runs
// of no bytes (0xC0 0xC0 ...), and what the copy's padding consumed is not counted. A run code
// as the codes' last byte, its value still to come, is left out of the copy. Against the exact
// decoder taking them a code at a time, 1.02 to 1.05 times as fast on 8-bit photo-like rows.
// Where they hold a long run (flat content, few codes), the exact decoder takes them as before,
// but for a last whole block, scanned again from the copy.
constexpr std::size_t kTailRoom = 2 * kBlock + kWideChunk;

[[PCX_AVX2_KERNEL]] std::size_t DecodeRunsAvx2(const uint8_t* codes, std::size_t size, uint8_t* row,
                                               uint32_t total, uint32_t* at) {
    std::size_t used = DecodeBlocks<Avx2Blocks>(codes, size, row, total, at);
    std::size_t rest = size - used;
    if (*at == total || rest == 0 || rest >= kTailRoom - kWideChunk) return used;
    alignas(32) std::array<uint8_t, kTailRoom> tail;
    tail.fill(kRunFlags);
    std::copy_n(codes + used, rest, tail.begin());
    uint64_t escaped = 0;
    const BlockBytes first = Avx2Blocks::Scan(tail.data()),
                     second = Avx2Blocks::Scan(tail.data() + kBlock);
    const uint64_t runs = RunCodes(first.flagged, escaped);
    const uint64_t moreRuns = RunCodes(second.flagged, escaped);
    if (((runs & first.longCodes) | (moreRuns & second.longCodes)) != 0) {
        if (rest <= kBlock) return used;
        return used + DecodeBlocks<Avx2Blocks>(tail.data(), kBlockRead, row, total, at);
    }
    const std::size_t last = rest - 1;
    if ((((last < kBlock ? runs : moreRuns) >> (last % kBlock)) & 1) != 0) {
        tail[last] = kRunFlags;
        rest = last;
    }
    const std::size_t copied = rest <= kBlock ? kBlockRead : kTailRoom;
    return used + std::min(rest, DecodeBlocks<Avx2Blocks>(tail.data(), copied, row, total, at));
}

// ---- conversions
//
// Each converts 32 plane bytes (or pixels) a step. A row's last step starts early enough to end
// with the row's last whole plane byte or pixel, and stores again bytes the step before stored,
// with the same values; what is left of a merge, part of a plane byte, goes through the portable
// code. So every load stays inside the bytes a conversion may read, and every store inside the
// row's bytes. Rows shorter than one step are converted by the portable code alone.

constexpr uint32_t kStep = 32;  // plane bytes or pixels a step

// The start of each step over `count` items, the last moved back to end at `count`.
constexpr uint32_t StepStart(uint32_t at, uint32_t count) {
    return std::min(at, count - kStep);
}

// A plane byte's group, split in two halves: the high nibble gives the pixels of the first half
// of the group's bytes, the low nibble the same pixels of the second half. For plane p and byte j
// of a half, entry n is what nibble n adds to that byte: byte j of the group of n << 4, moved up
// to plane p's bits.
template <int Bits, int OutBits, int Planes>
struct NibbleTables {
    using S = Spread<Bits, OutBits>;
    static constexpr int kHalf = S::kBytes / 2;
    using Table = std::array<uint8_t, 16>;
    using Tables = std::array<std::array<Table, kHalf>, Planes>;

    static constexpr Tables Make() {
        Tables tables{};
        for (int p = 0; p < Planes; ++p)
            for (int j = 0; j < kHalf; ++j)
                for (int n = 0; n < 16; ++n)
                    tables[p][j][n] =
                        static_cast<uint8_t>(((S::kTable[n << 4] >> (8 * j)) & 0xFF) << (p * Bits));
        return tables;
    }
    static constexpr Tables kTables = Make();
};

// Stores the bytes of two vectors in turn, a byte of each: 64 bytes.
[[PCX_AVX2]] void StoreInTurn(uint8_t* out, __m256i a, __m256i b) {
    // Each lane interleaves its own bytes: the halves from lane 0 go first.
    const __m256i low = _mm256_unpacklo_epi8(a, b), high = _mm256_unpackhi_epi8(a, b);
    StoreVector(out, _mm256_permute2x128_si256(low, high, 0x20));
    StoreVector(out + 32, _mm256_permute2x128_si256(low, high, 0x31));
}

// Merges the 32 plane bytes from group k on into 32 groups at out.
template <int Bits, int OutBits, int Planes>
[[PCX_AVX2]] void MergeStep(const std::array<const uint8_t*, Planes>& plane, uint32_t k,
                            uint8_t* out) {
    using T = NibbleTables<Bits, OutBits, Planes>;
    constexpr int kBytes = 2 * T::kHalf;
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i bytes[kBytes];  // byte i of each of the 32 groups
    for (__m256i& b : bytes) b = _mm256_setzero_si256();
    for (int p = 0; p < Planes; ++p) {
        const __m256i in = LoadVector(plane[p] + k);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble);
        const __m256i low = _mm256_and_si256(in, nibble);
        for (int j = 0; j < T::kHalf; ++j) {
            const __m256i table = BothLanes(T::kTables[p][j]);
            bytes[j] = _mm256_or_si256(bytes[j], _mm256_shuffle_epi8(table, high));
            bytes[T::kHalf + j] =
                _mm256_or_si256(bytes[T::kHalf + j], _mm256_shuffle_epi8(table, low));
        }
    }
    if constexpr (kBytes == 2) {
        StoreInTurn(out, bytes[0], bytes[1]);
    } else {
        // Bytes 0 and 1 in pairs, bytes 2 and 3 in pairs, then the pairs in pairs; each lane
        // holds its own groups, lane 0 groups 0-15, lane 1 groups 16-31.
        const __m256i pairs01Low = _mm256_unpacklo_epi8(bytes[0], bytes[1]);
        const __m256i pairs01High = _mm256_unpackhi_epi8(bytes[0], bytes[1]);
        const __m256i pairs23Low = _mm256_unpacklo_epi8(bytes[2], bytes[3]);
        const __m256i pairs23High = _mm256_unpackhi_epi8(bytes[2], bytes[3]);
        const __m256i q0 = _mm256_unpacklo_epi16(pairs01Low, pairs23Low);    // groups 0-3, 16-19
        const __m256i q1 = _mm256_unpackhi_epi16(pairs01Low, pairs23Low);    // 4-7, 20-23
        const __m256i q2 = _mm256_unpacklo_epi16(pairs01High, pairs23High);  // 8-11, 24-27
        const __m256i q3 = _mm256_unpackhi_epi16(pairs01High, pairs23High);  // 12-15, 28-31
        StoreVector(out, _mm256_permute2x128_si256(q0, q1, 0x20));
        StoreVector(out + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
        StoreVector(out + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
        StoreVector(out + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
}

template <int Bits, int OutBits, int Planes>
[[PCX_AVX2_KERNEL]] void MergeRowAvx2(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    using S = Spread<Bits, OutBits>;
    const uint32_t whole = width / S::kPixels;
    if (whole < kStep) return MergePlanes<Bits, OutBits, Planes>(planes, width, out);
    std::array<const uint8_t*, Planes> plane;
    std::copy_n(planes, Planes, plane.begin());
    for (uint32_t at = 0; at < whole; at += kStep) {
        const uint32_t k = StepStart(at, whole);
        MergeStep<Bits, OutBits, Planes>(plane, k, out + k * S::kBytes);
    }
    MergePlanes<Bits, OutBits, Planes>(planes, width, out, whole);
}

[[PCX_AVX2_KERNEL]] void InterleaveRowAvx2(const uint8_t* const* planes, uint32_t width,
                                           uint8_t* out) {
    if (width < kStep) return InterleaveThreePlanes(planes, width, out);
    const uint8_t* r = planes[0];
    const uint8_t* g = planes[1];
    const uint8_t* b = planes[2];
    for (uint32_t at = 0; at < width; at += kStep) {
        const uint32_t x = StepStart(at, width);
        StoreInterleaved(out + 3 * x, LoadVector(r + x), LoadVector(g + x), LoadVector(b + x));
    }
}

// RGBA rows: the four planes' bytes of 32 pixels, byte by byte in pairs (R G, B A), then the
// pairs in pairs; each lane holds its own pixels, lane 0 pixels 0-15, lane 1 pixels 16-31.
[[PCX_AVX2_KERNEL]] void InterleaveFourRowAvx2(const uint8_t* const* planes, uint32_t width,
                                               uint8_t* out) {
    if (width < kStep) return InterleaveFourPlanes(planes, width, out);
    for (uint32_t at = 0; at < width; at += kStep) {
        const uint32_t x = StepStart(at, width);
        const __m256i r = LoadVector(planes[0] + x), g = LoadVector(planes[1] + x);
        const __m256i b = LoadVector(planes[2] + x), a = LoadVector(planes[3] + x);
        const __m256i rgLow = _mm256_unpacklo_epi8(r, g), rgHigh = _mm256_unpackhi_epi8(r, g);
        const __m256i baLow = _mm256_unpacklo_epi8(b, a), baHigh = _mm256_unpackhi_epi8(b, a);
        const __m256i q0 = _mm256_unpacklo_epi16(rgLow, baLow);    // pixels 0-3, 16-19
        const __m256i q1 = _mm256_unpackhi_epi16(rgLow, baLow);    // 4-7, 20-23
        const __m256i q2 = _mm256_unpacklo_epi16(rgHigh, baHigh);  // 8-11, 24-27
        const __m256i q3 = _mm256_unpackhi_epi16(rgHigh, baHigh);  // 12-15, 28-31
        uint8_t* const pixels = out + 4 * x;
        StoreVector(pixels, _mm256_permute2x128_si256(q0, q1, 0x20));
        StoreVector(pixels + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
        StoreVector(pixels + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
        StoreVector(pixels + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
}

// The widened fields of 16 words, each in the low byte of its word's 16-bit lane.
[[PCX_AVX2]] void WidenFields(__m256i words, __m256i& r, __m256i& g, __m256i& b) {
    // (f << 3) | (f >> 2) is f * 33 >> 2, as f * 33 has f and f << 5 in bits that do not
    // overlap; for a field at bit s, the high half of the product of the masked word and
    // 33 << (14 - s) is the same. The factor for the field at bit 0 would not fit 16 bits.
    r = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi16(0x7C00)),
                           _mm256_set1_epi16(33 << 4));
    g = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi16(0x03E0)),
                           _mm256_set1_epi16(33 << 9));
    const __m256i f = _mm256_and_si256(words, _mm256_set1_epi16(0x001F));
    b = _mm256_or_si256(_mm256_slli_epi16(f, 3), _mm256_srli_epi16(f, 2));
}

[[PCX_AVX2_KERNEL]] void ExpandWords16RowAvx2(const uint8_t* const* planes, uint32_t width,
                                              uint8_t* out) {
    if (width < kStep) return ExpandWords16(planes, width, out);
    const uint8_t* in = planes[0];
    for (uint32_t at = 0; at < width; at += kStep) {
        const uint32_t x = StepStart(at, width);
        const uint8_t* const words = in + 2 * x;
        // Words of pixels 0-7 and 16-23, and of 8-15 and 24-31: packing the two puts the
        // pixels in order.
        const __m256i first = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32)), 1);
        const __m256i second = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 48)), 1);
        __m256i r0, g0, b0, r1, g1, b1;
        WidenFields(first, r0, g0, b0);
        WidenFields(second, r1, g1, b1);
        StoreInterleaved(out + 3 * x, _mm256_packus_epi16(r0, r1), _mm256_packus_epi16(g0, g1),
                         _mm256_packus_epi16(b0, b1));
    }
}

constexpr Kernels kKernels = {
    DecodeRunsAvx2,
    {
        nullptr,
        MergeRowAvx2<1, 4, 2>,
        MergeRowAvx2<1, 4, 3>,
        MergeRowAvx2<1, 4, 4>,
        MergeRowAvx2<2, 4, 1>,
        MergeRowAvx2<2, 4, 2>,
        MergeRowAvx2<2, 8, 3>,
        MergeRowAvx2<2, 8, 4>,
        MergeRowAvx2<4, 8, 2>,
        ExpandWords16RowAvx2,
        InterleaveRowAvx2,
        InterleaveFourRowAvx2,
    },
};

}  // namespace

constinit const Kernels kAvx2Kernels = kKernels;
