// The AVX-512 kernels (x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2, and GFNI). This file alone is
// compiled for those instructions, so it calls nothing of the standard library's: an inline
// function of a standard header, emitted here, could be the copy that the linker keeps for code
// that runs on any processor. What it shares with the other kernel files has internal linkage.
// Plane merging is AVX2's, but for four planes of one bit.
//
// Every load stays inside the bytes a kernel may read and every store inside the row: the ends of
// rows and of the codes are read and written with masks, never past them.
#include <immintrin.h>

#include "pcx/kernels/flat_runs.h"
#include "pcx/kernels/kernel_tiers.h"
#include "pcx/kernels/run_length_blocks.h"

namespace {

// The n low bits set, n from 0 to 64.
uint64_t LowBits(uint32_t n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// A run of flat content: two stores of 32 bytes, kFlatReach, whatever its count. Choosing the
// store by the count (16 bytes for the runs of 1-bit pages, 64 for longer ones) took 1.2 to 1.6
// times the time on flat rows: the branch costs more than the bytes.
struct FlatRuns {
    static void StoreRun(uint8_t* out, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + sizeof v), v);
    }
    static void StoreRunExactly(uint8_t* out, uint8_t value, uint32_t count) {
        _mm512_mask_storeu_epi8(out, LowBits(count), _mm512_set1_epi8(static_cast<char>(value)));
    }
};

// Byte indexes for vpermb, built at compile time.
struct ByteIndex {
    alignas(64) uint8_t at[kBlock];
};

// Byte j of a vector taken from j - s: with the bytes below s zeroed, a move up by s bytes.
constexpr ByteIndex MakeShift(int s) {
    ByteIndex index{};
    for (int j = 0; j < static_cast<int>(kBlock); ++j)
        index.at[j] = static_cast<uint8_t>((j - s) & 63);
    return index;
}

constexpr ByteIndex kShifts[7] = {MakeShift(0), MakeShift(1),  MakeShift(2), MakeShift(4),
                                  MakeShift(8), MakeShift(16), MakeShift(32)};

__m512i Load(const ByteIndex& index) {
    return _mm512_load_si512(index.at);
}

// Byte j of the result is byte index[j] of v (vpermb). Written with a full mask: g++ 12 warns
// about the unmasked intrinsic's unset pass-through operand.
__m512i Permute(__m512i index, __m512i v) {
    return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, index, v);
}

// One block of up to 64 code bytes. Each byte is given the number of row bytes it makes: a
// literal 1, a run's code its count, and a run's value 0. A run's code stands for its value,
// which may lie just past the block, in the byte after it.
struct Block {
    __m512i source;  // the row byte each code byte makes
    __m512i counts;
    uint64_t starts;  // literals and run codes: the bytes a code starts at
    uint32_t size;    // code bytes the block takes: all, or all but a last run code
};

// The block of the `size` code bytes at p (1 to 64); `more` tells that the byte after them is
// there too. Without it, a run code in the last byte is left out of the block, as its value is
// still to come. Only the bytes there are loaded.
Block ScanBlock(const uint8_t* p, uint32_t size, bool more, uint64_t& escaped) {
    const uint64_t here = LowBits(size);
    const __m512i x = more ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(here, p);
    const __m512i after =
        more ? _mm512_loadu_si512(p + 1) : _mm512_maskz_loadu_epi8(here >> 1, p + 1);
    const uint64_t values = escaped;
    const uint64_t runs = RunCodes(
        _mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlags))), escaped);
    const uint64_t last = uint64_t{1} << (size - 1);
    const bool lastRunWaits = !more && (runs & last) != 0;
    const uint64_t taken = lastRunWaits ? here >> 1 : here;
    const uint64_t starts = ~((runs << 1) | values) & taken;
    const uint64_t literals = starts & ~runs;
    Block b;
    b.starts = starts;
    b.size = lastRunWaits ? size - 1 : size;
    b.source = _mm512_mask_mov_epi8(x, runs, after);
    b.counts =
        _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(literals, _mm512_set1_epi8(1)), runs & taken,
                             _mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(kRunCount))));
    return b;
}

// ---- blocks of short runs: each code byte's row byte repeated four times, as many kept as it
// makes, and the rest compressed out (vpcompressb)

constexpr uint32_t kRepeats = 4;  // the longest run a short block holds
constexpr uint32_t kQuarter = kBlock / kRepeats;

// Byte j of quarter q's vector is code byte 16q + j / 4; `place` gives j % 4.
struct RepeatIndexes {
    ByteIndex from[kRepeats], place;
};

constexpr RepeatIndexes MakeRepeatIndexes() {
    RepeatIndexes t{};
    for (uint32_t q = 0; q < kRepeats; ++q)
        for (uint32_t j = 0; j < kBlock; ++j) {
            t.from[q].at[j] = static_cast<uint8_t>(kQuarter * q + j / kRepeats);
            t.place.at[j] = static_cast<uint8_t>(j % kRepeats);
        }
    return t;
}

constexpr RepeatIndexes kRepeat = MakeRepeatIndexes();

// True when no code of the block makes more than kRepeats row bytes.
bool HasShortRunsOnly(const Block& b) {
    return _mm512_cmpgt_epu8_mask(b.counts, _mm512_set1_epi8(static_cast<char>(kRepeats))) == 0;
}

// The row bytes of a block of short runs, a quarter of its codes a vector: each vector's kept
// bytes, in order, and how many.
struct ShortBlock {
    __m512i bytes[kRepeats];
    uint64_t kept[kRepeats];
    uint32_t total;
};

ShortBlock ExpandShortRuns(const Block& b) {
    ShortBlock out;
    out.total = 0;
    const __m512i place = Load(kRepeat.place);
    for (uint32_t q = 0; q < kRepeats; ++q) {
        const __m512i from = Load(kRepeat.from[q]);
        out.kept[q] = _mm512_cmpgt_epu8_mask(Permute(from, b.counts), place);
        out.bytes[q] = _mm512_maskz_compress_epi8(out.kept[q], Permute(from, b.source));
        out.total += static_cast<uint32_t>(__builtin_popcountll(out.kept[q]));
    }
    return out;
}

// ---- other blocks of fewer than 255 row bytes: running sums and a binary search

// The running sums of the counts, saturated at 255: where each code byte's row bytes end.
__m512i RunningSums(const Block& b) {
    __m512i sums = b.counts;
    for (int step = 1, s = 1; s < static_cast<int>(kBlock); ++step, s *= 2)
        sums = _mm512_adds_epu8(
            sums, _mm512_maskz_permutexvar_epi8(~uint64_t{0} << s, Load(kShifts[step]), sums));
    return sums;
}

// The row bytes a block makes, from its row byte `first` on: byte j comes from the
// first code byte whose running sum exceeds first + j, found by a binary search of the sums for
// all 64 row bytes at once.
__m512i RowBytes(const Block& b, __m512i sums, uint32_t first) {
    const __m512i row =
        _mm512_add_epi8(Load(kShifts[0]), _mm512_set1_epi8(static_cast<char>(first)));
    __m512i from = _mm512_setzero_si512();
    for (int s = static_cast<int>(kBlock) / 2; s >= 1; s /= 2) {
        const __m512i probe = _mm512_add_epi8(from, _mm512_set1_epi8(static_cast<char>(s - 1)));
        const uint64_t below = _mm512_cmple_epu8_mask(Permute(probe, sums), row);
        from = _mm512_mask_add_epi8(from, below, from, _mm512_set1_epi8(static_cast<char>(s)));
    }
    return Permute(from, b.source);
}

uint32_t LastSum(__m512i sums) {
    return static_cast<uint32_t>(
        _mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, sums, 3), 15));
}

// Running sums below this are exact.
constexpr uint32_t kSaturated = 255;

// ---- 24-bit rows

// Stored vector c of 64 interleaved pixels takes its bytes R and G from the two vectors of
// planes 0 and 1 (kPairFrom[c], vpermt2b), then B from plane 2 where kBlue[c] says so
// (kBlueFrom[c]).
struct InterleaveIndexes {
    ByteIndex pairFrom[3], blueFrom[3];
    uint64_t blue[3];
};

constexpr InterleaveIndexes MakeInterleaveIndexes() {
    InterleaveIndexes t{};
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint32_t n = kBlock * c + i, pixel = n / 3, channel = n % 3;
            t.pairFrom[c].at[i] = static_cast<uint8_t>(channel == 1 ? kBlock + pixel : pixel);
            t.blueFrom[c].at[i] = static_cast<uint8_t>(pixel);
            if (channel == 2) t.blue[c] |= uint64_t{1} << i;
        }
    return t;
}

constexpr InterleaveIndexes kInterleave = MakeInterleaveIndexes();

// Stores the `count` pixels (up to 64) whose channels r, g and b hold as 3 * count bytes.
void StoreInterleaved(uint8_t* out, __m512i r, __m512i g, __m512i b, uint32_t count) {
    for (uint32_t c = 0; c < 3; ++c) {
        const __m512i pair = _mm512_permutex2var_epi8(r, Load(kInterleave.pairFrom[c]), g);
        const __m512i bytes = _mm512_mask_permutexvar_epi8(pair, kInterleave.blue[c],
                                                           Load(kInterleave.blueFrom[c]), b);
        const uint32_t done = kBlock * c, total = 3 * count;
        if (total >= done + kBlock)
            _mm512_storeu_si512(out + done, bytes);
        else if (total > done)
            _mm512_mask_storeu_epi8(out + done, LowBits(total - done), bytes);
    }
}

// RGBA rows: byte i of stored vector c of 16 pixels is channel i % 4 of pixel 16c + i / 4. Red
// and green come from the two vectors of planes 0 and 1, blue and alpha from those of planes 2
// and 3, by the same index (vpermt2b), and the bytes of channels 2 and 3 are blended in.
constexpr uint32_t kRgbaVectors = 4;
constexpr uint64_t kBlueAlphaBytes = 0xCCCCCCCCCCCCCCCCu;

struct RgbaIndexes {
    ByteIndex from[kRgbaVectors];
};

constexpr RgbaIndexes MakeRgbaIndexes() {
    RgbaIndexes t{};
    for (uint32_t c = 0; c < kRgbaVectors; ++c)
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint32_t pixel = kBlock / 4 * c + i / 4, second = i % 2;
            t.from[c].at[i] = static_cast<uint8_t>(second ? kBlock + pixel : pixel);
        }
    return t;
}

constexpr RgbaIndexes kRgbaFrom = MakeRgbaIndexes();

// 64 pixels a step; the last step loads and stores only the row's own bytes.
void InterleaveFourRowAvx512(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width; x += kBlock) {
        const uint32_t count = width - x < kBlock ? width - x : kBlock;
        const uint64_t in = LowBits(count);
        const __m512i r = _mm512_maskz_loadu_epi8(in, planes[0] + x);
        const __m512i g = _mm512_maskz_loadu_epi8(in, planes[1] + x);
        const __m512i b = _mm512_maskz_loadu_epi8(in, planes[2] + x);
        const __m512i a = _mm512_maskz_loadu_epi8(in, planes[3] + x);
        for (uint32_t c = 0; c < kRgbaVectors; ++c) {
            const __m512i index = Load(kRgbaFrom.from[c]);
            const __m512i bytes =
                _mm512_mask_blend_epi8(kBlueAlphaBytes, _mm512_permutex2var_epi8(r, index, g),
                                       _mm512_permutex2var_epi8(b, index, a));
            const uint32_t done = kBlock * c, total = 4 * count;
            if (total >= done + kBlock)
                _mm512_storeu_si512(out + 4 * x + done, bytes);
            else if (total > done)
                _mm512_mask_storeu_epi8(out + 4 * x + done, LowBits(total - done), bytes);
        }
    }
}

// The widened fields of 32 words, each in the low byte of its word's 16-bit lane: each 5-bit
// field f becomes (f << 3) | (f >> 2), which is f * 33 >> 2, as f * 33 has f and f << 5 in bits
// that do not overlap; for a field at bit s, the high half of the product of the masked word
// and 33 << (14 - s) is the same. The factor for the field at bit 0 would not fit 16 bits.
void WidenFields(__m512i words, __m512i& r, __m512i& g, __m512i& b) {
    r = _mm512_mulhi_epu16(_mm512_and_si512(words, _mm512_set1_epi16(0x7C00)),
                           _mm512_set1_epi16(33 << 4));
    g = _mm512_mulhi_epu16(_mm512_and_si512(words, _mm512_set1_epi16(0x03E0)),
                           _mm512_set1_epi16(33 << 9));
    const __m512i f = _mm512_and_si512(words, _mm512_set1_epi16(0x001F));
    b = _mm512_or_si512(_mm512_slli_epi16(f, 3), _mm512_srli_epi16(f, 2));
}

// The low bytes of the 16-bit lanes of two vectors, in order: byte i from byte 2i of the pair.
constexpr ByteIndex MakeLowBytes() {
    ByteIndex index{};
    for (uint32_t i = 0; i < kBlock; ++i) index.at[i] = static_cast<uint8_t>(2 * i);
    return index;
}

constexpr ByteIndex kLowBytes = MakeLowBytes();

__m512i LowBytes(__m512i first, __m512i second) {
    return _mm512_permutex2var_epi8(first, Load(kLowBytes), second);
}

// Where decoding stands: codes[at] is the next code, or the value of a run already made when
// `escaped`; the row has `produced` bytes more. `stop` when it is to go no further: the row full,
// a run cut at its end, or the codes' end.
struct Progress {
    uint32_t at, produced;
    uint32_t escaped;  // 0 or 1
    bool stop;
};

// Blocks of 64 code bytes follow one another, the last of the codes given shorter; a run coded
// in a block's last byte is made by that block, and the next block begins with its value. A
// block that makes few row bytes, all of them short of the row's end, is decoded in one piece.
// Any other block is decoded a code at a time, each code stored with one masked store: runs too
// long for the search, and the row's end, where decoding stops before the code that would not
// fit, and before any code once the row is full. A last run code whose value is not given is
// left to the caller. Goes on up to a block that starts with a long run, unless it is the first.
//
// Out of line, and calling nothing: its registers are its own, which photo-like rows need (with
// the flat loop built in, the compiler kept fewer of its constants in registers, and 8-bit
// photo-like rows took 3 to 5% longer).
[[gnu::noinline]] Progress DecodeBlocksAvx512(const uint8_t* codes, uint32_t available,
                                              uint8_t* out, uint32_t room, Progress from) {
    uint32_t at = from.at, produced = from.produced;
    uint64_t escaped = from.escaped;
    for (bool first = true; at < available; first = false) {
        if (const uint32_t code = at + static_cast<uint32_t>(escaped);
            !first && available - code > 1 && StartsFlat(codes[code]))
            return {at, produced, static_cast<uint32_t>(escaped), false};
        const bool more = available - at > kBlock;
        const uint32_t left = room - produced;
        const Block b = ScanBlock(codes + at, more ? kBlock : available - at, more, escaped);
        bool done = false;
        if (HasShortRunsOnly(b)) [[likely]] {
            const ShortBlock runs = ExpandShortRuns(b);
            if (runs.total < left) [[likely]] {
                // Whole vectors while the row has room for them past the block's bytes, each
                // overwritten by the next; at the row's end only the block's bytes.
                const bool whole = left - runs.total >= kBlock;
                for (uint32_t q = 0; q < kRepeats; ++q) {
                    const auto n = static_cast<uint32_t>(__builtin_popcountll(runs.kept[q]));
                    if (whole)
                        _mm512_storeu_si512(out + produced, runs.bytes[q]);
                    else
                        _mm512_mask_storeu_epi8(out + produced, LowBits(n), runs.bytes[q]);
                    produced += n;
                }
                done = true;
            }
        } else {
            const __m512i sums = RunningSums(b);
            const uint32_t total = LastSum(sums);
            if (total < left && total < kSaturated) {
                for (uint32_t k = 0; k < total; k += kBlock) {
                    const uint32_t n = total - k < kBlock ? total - k : kBlock;
                    _mm512_mask_storeu_epi8(out + produced + k, LowBits(n), RowBytes(b, sums, k));
                }
                produced += total;
                done = true;
            }
        }
        if (!done) {
            alignas(64) uint8_t counts[kBlock], source[kBlock];
            _mm512_store_si512(counts, b.counts);
            _mm512_store_si512(source, b.source);
            for (uint64_t starts = b.starts; starts != 0; starts &= starts - 1) {
                const auto k = static_cast<uint32_t>(__builtin_ctzll(starts));
                const uint32_t count = counts[k];
                if (produced == room || count > room - produced)
                    return {at + k, produced, 0, true};  // the row full or its run cut
                _mm512_mask_storeu_epi8(out + produced, LowBits(count),
                                        _mm512_set1_epi8(static_cast<char>(source[k])));
                produced += count;
            }
        }
        if (!more) return {at + b.size, produced, 0, true};  // and no run's value is left to skip
        at += kBlock;
    }
    return {at, produced, static_cast<uint32_t>(escaped), true};
}

// Flat stretches (flat_runs.h) where a long run starts them, blocks between them.
std::size_t DecodeRunsAvx512(const uint8_t* codes, std::size_t size, uint8_t* row, uint32_t total,
                             uint32_t* rowAt) {
    const uint32_t available = size < 0xFFFFFFFFu ? static_cast<uint32_t>(size) : 0xFFFFFFFFu;
    uint8_t* const out = row + *rowAt;
    const uint32_t room = total - *rowAt;
    Progress now{0, 0, 0, false};
    while (!now.stop) {
        if (const uint32_t first = now.at + now.escaped;
            available - first > 1 && StartsFlat(codes[first])) {
            uint32_t used, made;
            const bool rowDone =
                DecodeFlatRuns<FlatRuns>(codes + first, available - first, out + now.produced,
                                         room - now.produced, used, made);
            now = {first + used, now.produced + made, 0, rowDone};
            if (rowDone) break;
        }
        now = DecodeBlocksAvx512(codes, available, out, room, now);
    }
    *rowAt += now.produced;
    return now.at + now.escaped;
}

// 64 pixels a step; the last step loads and stores only the row's own bytes.
void InterleaveRowAvx512(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    const uint8_t* r = planes[0];
    const uint8_t* g = planes[1];
    const uint8_t* b = planes[2];
    for (uint32_t x = 0; x < width; x += kBlock) {
        const uint32_t count = width - x < kBlock ? width - x : kBlock;
        const uint64_t in = LowBits(count);
        StoreInterleaved(out + 3 * x, _mm512_maskz_loadu_epi8(in, r + x),
                         _mm512_maskz_loadu_epi8(in, g + x), _mm512_maskz_loadu_epi8(in, b + x),
                         count);
    }
}

void ExpandWords16RowAvx512(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    const uint8_t* in = planes[0];
    for (uint32_t x = 0; x < width; x += kBlock) {
        const uint32_t count = width - x < kBlock ? width - x : kBlock;
        // The words of pixels 0-31 and 32-63 of the step.
        const uint32_t firstBytes = count < kBlock / 2 ? 2 * count : kBlock;
        const __m512i first = _mm512_maskz_loadu_epi8(LowBits(firstBytes), in + 2 * x);
        const __m512i second =
            _mm512_maskz_loadu_epi8(LowBits(2 * count - firstBytes), in + 2 * x + kBlock);
        __m512i r0, g0, b0, r1, g1, b1;
        WidenFields(first, r0, g0, b0);
        WidenFields(second, r1, g1, b1);
        StoreInterleaved(out + 3 * x, LowBytes(r0, r1), LowBytes(g0, g1), LowBytes(b0, b1), count);
    }
}

// Plane merging reads a byte or less a pixel: AVX2's kernels serve, but for four planes of one
// bit.
template <Conversion kConversion>
void ConvertAsAvx2(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    kAvx2Kernels.convert[static_cast<std::size_t>(kConversion)](planes, width, out);
}

// ---- four planes of one bit: a bit transpose (GFNI)
//
// An 8 x 8 bit matrix of a 64-bit lane is transposed by one affine transform whose matrix is the
// lane: bit i of byte b of the result is bit b of the lane's byte 7 - i. Lane q holds, for
// plane byte q, the bytes of planes 3, 2, 1 and 0, then the same moved up a bit: bytes 7, 5, 3
// and 1 of the result are then the pixel pairs of the plane byte, the left pixel in the high
// nibble, plane 0 in each nibble's lowest bit. 16 plane bytes of each plane make 64 pixel bytes.

constexpr uint32_t kMergeStep = 16;  // plane bytes a step

// Lane q of transposed vector h takes plane byte 8h + q: from the planes' 16 bytes (16p + i),
// or past 64 the same moved up a bit.
constexpr ByteIndex MakeLaneBytes(uint32_t h) {
    ByteIndex index{};
    for (uint32_t q = 0; q < 8; ++q)
        for (uint32_t b = 0; b < 8; ++b) {
            const uint32_t i = 8 * h + q, plane = b < 4 ? 3 - b : 7 - b;
            index.at[8 * q + b] = static_cast<uint8_t>((b < 4 ? 0 : 64) + kMergeStep * plane + i);
        }
    return index;
}

// Pixel byte 4i + m of the step: byte 7 - 2m of lane i % 8 of transposed vector i / 8.
constexpr ByteIndex MakePixelBytes() {
    ByteIndex index{};
    for (uint32_t o = 0; o < kBlock; ++o) {
        const uint32_t i = o / 4, m = o % 4;
        index.at[o] = static_cast<uint8_t>(64 * (i / 8) + 8 * (i % 8) + 7 - 2 * m);
    }
    return index;
}

constexpr ByteIndex kLaneBytes[2] = {MakeLaneBytes(0), MakeLaneBytes(1)};
constexpr ByteIndex kPixelBytes = MakePixelBytes();

// The 64 pixel bytes of 16 plane bytes of each plane, from plane byte k on. With `in`, only those
// of the plane bytes are loaded.
__m512i MergeFourBitStep(const uint8_t* const plane[4], uint32_t k, __mmask16 in) {
    // Bit b of every lane's byte b: the transform's input that reads the matrix's columns.
    const __m512i columns = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201u));
    __m512i bytes = _mm512_castsi128_si512(_mm_maskz_loadu_epi8(in, plane[0] + k));
    for (int p = 1; p < 4; ++p)
        bytes = _mm512_mask_broadcast_i32x4(bytes, static_cast<__mmask16>(0xF << (4 * p)),
                                            _mm_maskz_loadu_epi8(in, plane[p] + k));
    const __m512i shifted = _mm512_add_epi8(bytes, bytes);
    __m512i transposed[2];
    for (uint32_t h = 0; h < 2; ++h)
        transposed[h] = _mm512_gf2p8affine_epi64_epi8(
            columns, _mm512_permutex2var_epi8(bytes, Load(kLaneBytes[h]), shifted), 0);
    return _mm512_permutex2var_epi8(transposed[0], Load(kPixelBytes), transposed[1]);
}

// Whole steps, then the last plane bytes (a part of the last one merged in full) with masked loads
// and stores, as the portable merge leaves them: only the row's own bytes, and with an odd width
// the last byte's low nibble 0.
void MergeFourBitPlanes(const uint8_t* const* planes, uint32_t width, uint8_t* out) {
    const uint8_t* const plane[4] = {planes[0], planes[1], planes[2], planes[3]};
    const uint32_t whole = width / 8, groups = (width + 7) / 8, bytes = (width + 1) / 2;
    uint32_t k = 0;
    for (; whole - k >= kMergeStep; k += kMergeStep)
        _mm512_storeu_si512(out + 4 * k, MergeFourBitStep(plane, k, 0xFFFF));
    if (k == groups) return;
    const uint32_t last = bytes - 4 * k;
    __m512i pixels = MergeFourBitStep(plane, k, static_cast<__mmask16>(LowBits(groups - k)));
    if (width % 2 == 1)
        pixels = _mm512_mask_mov_epi8(pixels, uint64_t{1} << (last - 1),
                                      _mm512_and_si512(pixels, _mm512_set1_epi8(-16)));
    _mm512_mask_storeu_epi8(out + 4 * k, LowBits(last), pixels);
}

constexpr Kernels kKernels = {
    DecodeRunsAvx512,
    {
        nullptr,
        ConvertAsAvx2<Conversion::Merge1x2To4>,
        ConvertAsAvx2<Conversion::Merge1x3To4>,
        MergeFourBitPlanes,
        ConvertAsAvx2<Conversion::Merge2x1To4>,
        ConvertAsAvx2<Conversion::Merge2x2To4>,
        ConvertAsAvx2<Conversion::Merge2x3To8>,
        ConvertAsAvx2<Conversion::Merge2x4To8>,
        ConvertAsAvx2<Conversion::Merge4x2To8>,
        ExpandWords16RowAvx512,
        InterleaveRowAvx512,
        InterleaveFourRowAvx512,
    },
};

}  // namespace

constinit const Kernels kAvx512Kernels = kKernels;
