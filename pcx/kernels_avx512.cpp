// AVX-512 variants of the hot loops. This file alone is compiled for AVX-512 F, BW, VL, VBMI and
// VBMI2, so it includes nothing but the intrinsics and the library's own records: an inline
// function of a standard header, emitted here, could be the copy that the linker keeps for code
// that runs on any processor.
#include "pcx/kernels_avx512.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

constexpr uint8_t kRunFlags = 0xC0;
constexpr uint8_t kRunCount = 0x3F;
constexpr uint32_t kBlock = 64;

// A run longer than this, at the start of a step, is stored at once: flat content is mostly such
// runs one after another.
constexpr uint8_t kLongRun = 8;

// The n low bits set, n from 0 to 64.
uint64_t LowBits(uint32_t n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// The run codes among the flagged bytes (both top bits set) of a block that begins on a code:
// in each sequence of flagged bytes, codes and values alternate from its first byte on. Adding
// the sequences that start on odd bits to the mask carries them over to the next even bit, which
// tells the parity of every sequence at once.
uint64_t RunCodes(uint64_t flagged) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    const uint64_t follows = flagged << 1;
    const uint64_t oddStarts = flagged & ~kEven & ~follows;
    const uint64_t sequences = oddStarts + flagged;
    const uint64_t values = (kEven ^ (sequences << 1)) & follows;
    return flagged & ~values;
}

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

// The bytes of one block of codes, as a row of at most `limit` bytes takes them.
//
// Each code byte is given the number of row bytes it makes: a literal 1, a run's code its count
// and the run's value 0. Their running sums, saturated at 255, tell where each code's bytes end
// in the row. The block is taken up to the last code that still fits `limit`, never between a
// run's code and its value; row byte j comes from the first code whose sum exceeds j (a binary
// search of the sums, all 64 row bytes at once), and a run's code stands for its value there.
struct BlockOutput {
    uint32_t consumed;  // 0 when not even the first code fits
    uint64_t stored;    // the row bytes made, low bits set
    __m512i bytes;
};

BlockOutput DecodeBlock(const uint8_t* p, uint32_t limit) {
    const __m512i x = _mm512_loadu_si512(p);
    const __m512i after = _mm512_loadu_si512(p + 1);
    const uint64_t codes =
        RunCodes(_mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlags))));
    const uint64_t literals = ~(codes | (codes << 1));

    __m512i counts = _mm512_maskz_mov_epi8(literals, _mm512_set1_epi8(1));
    counts = _mm512_mask_mov_epi8(
        counts, codes, _mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(kRunCount))));
    __m512i sums = counts;
    for (int step = 1, s = 1; s < static_cast<int>(kBlock); ++step, s *= 2)
        sums = _mm512_adds_epu8(
            sums, _mm512_maskz_permutexvar_epi8(~uint64_t{0} << s, Load(kShifts[step]), sums));

    // The codes whose bytes fit, a prefix of the block since the sums never fall. Once the
    // bytes reach the limit no further code is taken, not even a run of none: at the row's end
    // the next code belongs to the next row. The last byte is left out, as its run's value
    // could lie past the block.
    const __m512i most = _mm512_set1_epi8(static_cast<char>(limit));
    const uint64_t full =
        _mm512_cmpge_epu8_mask(_mm512_subs_epu8(sums, counts), most) & ~(codes << 1);
    const uint64_t fits = _mm512_cmple_epu8_mask(sums, most) & ~full;
    uint32_t taken = static_cast<uint32_t>(__builtin_ctzll(~fits | (uint64_t{1} << (kBlock - 1))));
    if (taken > 0 && ((codes >> (taken - 1)) & 1) != 0) --taken;  // a code without its value

    const __m512i row = Load(kShifts[0]);  // 0, 1, ... 63
    __m512i from = _mm512_setzero_si512();
    for (int s = static_cast<int>(kBlock) / 2; s >= 1; s /= 2) {
        const __m512i probe = _mm512_add_epi8(from, _mm512_set1_epi8(static_cast<char>(s - 1)));
        const uint64_t below = _mm512_cmple_epu8_mask(Permute(probe, sums), row);
        from = _mm512_mask_add_epi8(from, below, from, _mm512_set1_epi8(static_cast<char>(s)));
    }
    // Past the bytes of the codes taken, the search lands on a code not taken.
    const uint64_t stored =
        _mm512_cmplt_epu8_mask(from, _mm512_set1_epi8(static_cast<char>(taken)));
    const __m512i source = _mm512_mask_mov_epi8(x, codes, after);
    return {taken, stored, Permute(from, source)};
}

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

}  // namespace

RunLengthProgress DecodeRunsAvx512(const uint8_t* codes, uint32_t available, uint8_t* row,
                                   uint32_t room) {
    uint32_t at = 0, produced = 0;
    while (available - at >= kAvx512CodeWindow && produced < room) {
        const uint32_t left = room - produced;
        const uint8_t code = codes[at];
        if (code > kRunFlags + kLongRun) {
            const uint32_t count = code & kRunCount;
            if (count > left) break;
            _mm512_mask_storeu_epi8(row + produced, LowBits(count),
                                    _mm512_set1_epi8(static_cast<char>(codes[at + 1])));
            produced += count;
            at += 2;
            continue;
        }
        const BlockOutput block = DecodeBlock(codes + at, left < kBlock ? left : kBlock);
        if (block.consumed == 0) break;
        _mm512_mask_storeu_epi8(row + produced, block.stored, block.bytes);
        produced += static_cast<uint32_t>(__builtin_popcountll(block.stored));
        at += block.consumed;
    }
    return {at, produced};
}

// 64 pixels a step; the last step loads and stores only the row's own bytes.
void InterleaveThreePlanesAvx512(const PcxProc* proc) {
    const uint8_t* r = proc->plane[0];
    const uint8_t* g = proc->plane[1];
    const uint8_t* b = proc->plane[2];
    uint8_t* const out = proc->outBuf;
    const uint32_t width = static_cast<uint32_t>(proc->width);
    for (uint32_t x = 0; x < width; x += kBlock) {
        const uint32_t count = width - x < kBlock ? width - x : kBlock;
        const uint64_t in = LowBits(count);
        StoreInterleaved(out + 3 * x, _mm512_maskz_loadu_epi8(in, r + x),
                         _mm512_maskz_loadu_epi8(in, g + x), _mm512_maskz_loadu_epi8(in, b + x),
                         count);
    }
}

void ExpandWords16Avx512(const PcxProc* proc) {
    const uint8_t* in = proc->plane[0];
    uint8_t* const out = proc->outBuf;
    const uint32_t width = static_cast<uint32_t>(proc->width);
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

#endif
