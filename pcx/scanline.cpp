// Scanline decoding and pixel conversion: one row per call, read from the file into lineBuf,
// converted when its layout needs it, and handed to the host.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "interface/output_routines.h"
#include "io/char_stream.h"
#include "pcx/geometry.h"
#include "pcx/instruction_set.h"
#include "pcx/kernels_avx512.h"
#include "pcx/run_length.h"
#include "pcxfilter.h"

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

// ---- loading a row

// Snapshot rows: planes * bytesPerLine plain bytes. Whole stretches of the buffer are copied at
// once; past the end of the data every byte reads as 0xFF.
void CopyRawRow(CharHandle* fp, uint8_t* out, uint32_t total) {
    uint32_t i = 0;
    while (i < total) {
        if (fp->left > 0) {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(fp->left), total - i);
            std::memcpy(out + i, fp->next, n);
            fp->next += n;
            fp->left = static_cast<int16_t>(fp->left - n);
            i += n;
        } else {
            out[i++] = static_cast<uint8_t>(VwCharGetByte(fp));
        }
    }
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

// Merges Planes planes of Bits bits into OutBits-bit pixels in outBuf, from plane byte
// `firstGroup` on: plane 0 gives the lowest bits of a pixel. A plane byte whose pixels run past
// the width is merged in full and only the row's own bytes are stored; with an odd width at 4 bits
// the last byte's low nibble is 0.
template <int Bits, int OutBits, int Planes>
void MergePlanes(const PcxProc* proc, uint32_t firstGroup = 0) {
    using S = Spread<Bits, OutBits>;
    // Held here: the stores into outBuf could otherwise change the record, for all the compiler
    // knows.
    std::array<const uint8_t*, Planes> plane;
    std::copy_n(proc->plane, Planes, plane.begin());
    const auto group = [&plane](uint32_t k) {
        typename S::Group g = S::kTable[plane[Planes - 1][k]];
        for (int p = Planes - 2; p >= 0; --p)
            g = static_cast<typename S::Group>((g << Bits) | S::kTable[plane[p][k]]);
        return g;
    };
    uint8_t* out = proc->outBuf + firstGroup * S::kBytes;
    const uint32_t width = static_cast<uint32_t>(proc->width);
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

// ---- 24-bit rows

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

// Each pixel is stored as a 4-byte word whose fourth byte the next pixel overwrites; outBuf holds
// 3 * width + 1 bytes, so the last pixel's word fits too.
void ExpandWords16(const PcxProc* proc) {
    const uint8_t* in = proc->plane[0];
    uint8_t* out = proc->outBuf;
    const int width = proc->width;
    for (int x = 0; x < width; ++x, in += 2, out += 3) {
        const uint32_t pixel = kWords16.low[in[0]] | kWords16.high[in[1]];
        std::memcpy(out, &pixel, sizeof pixel);
    }
}

// Planes 0, 1 and 2 give a pixel's bytes in that order; stored as in ExpandWords16.
void InterleaveThreePlanes(const PcxProc* proc) {
    const uint8_t* r = proc->plane[0];
    const uint8_t* g = proc->plane[1];
    const uint8_t* b = proc->plane[2];
    uint8_t* out = proc->outBuf;
    const int width = proc->width;
    for (int x = 0; x < width; ++x, out += 3) {
        const uint32_t pixel = InMemoryOrder<uint32_t, 3>({r[x], g[x], b[x]});
        std::memcpy(out, &pixel, sizeof pixel);
    }
}

// ---- AVX2 conversions
//
// Each converts 32 plane bytes (or pixels) a step. A row's last step starts early enough to end
// with the row's last whole plane byte or pixel, and stores again bytes the step before stored,
// with the same values; what is left of a merge, part of a plane byte, goes through the baseline
// code. So every load stays inside the bytes a conversion may read, and every store inside the
// row's bytes. Rows shorter than one step are converted by the baseline code alone.

#if defined(__x86_64__)
static_assert(kLittleEndian);  // the byte of a group below is picked by its shift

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

[[gnu::target("avx2")]] __m256i LoadVector(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] void StoreVector(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// A 16-byte table, the same in both lanes.
[[gnu::target("avx2")]] __m256i BothLanes(const std::array<uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Stores the bytes of two vectors in turn, a byte of each: 64 bytes.
[[gnu::target("avx2")]] void StoreInTurn(uint8_t* out, __m256i a, __m256i b) {
    // Each lane interleaves its own bytes: the halves from lane 0 go first.
    const __m256i low = _mm256_unpacklo_epi8(a, b), high = _mm256_unpackhi_epi8(a, b);
    StoreVector(out, _mm256_permute2x128_si256(low, high, 0x20));
    StoreVector(out + 32, _mm256_permute2x128_si256(low, high, 0x31));
}

// Merges the 32 plane bytes from group k on into 32 groups at out.
template <int Bits, int OutBits, int Planes>
[[gnu::target("avx2")]] void MergeStep(const std::array<const uint8_t*, Planes>& plane, uint32_t k,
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
[[gnu::target("avx2"), gnu::flatten]] void MergePlanesAvx2(const PcxProc* proc) {
    using S = Spread<Bits, OutBits>;
    const uint32_t whole = static_cast<uint32_t>(proc->width) / S::kPixels;
    if (whole < kStep) return MergePlanes<Bits, OutBits, Planes>(proc);
    std::array<const uint8_t*, Planes> plane;
    std::copy_n(proc->plane, Planes, plane.begin());
    uint8_t* const out = proc->outBuf;
    for (uint32_t at = 0; at < whole; at += kStep) {
        const uint32_t k = StepStart(at, whole);
        MergeStep<Bits, OutBits, Planes>(plane, k, out + k * S::kBytes);
    }
    MergePlanes<Bits, OutBits, Planes>(proc, whole);
}

// Chunk c of 16 bytes of 16 interleaved pixels takes, for channel ch, the bytes that mask
// kInterleave[c][ch] picks (0x80 picks none).
using InterleaveMasks = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks masks{};
    for (int c = 0; c < 3; ++c)
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 16; ++i) {
                const int n = 16 * c + i;
                masks[c][ch][i] = static_cast<uint8_t>(n % 3 == ch ? n / 3 : 0x80);
            }
    return masks;
}

constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// Stores the 32 pixels whose channels r, g and b hold, in order, as 96 bytes R, G, B a pixel.
[[gnu::target("avx2")]] void StoreInterleaved(uint8_t* out, __m256i r, __m256i g, __m256i b) {
    __m256i chunks[3];  // chunk c of each lane's 16 pixels
    for (int c = 0; c < 3; ++c)
        chunks[c] =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, BothLanes(kInterleave[c][0])),
                                            _mm256_shuffle_epi8(g, BothLanes(kInterleave[c][1]))),
                            _mm256_shuffle_epi8(b, BothLanes(kInterleave[c][2])));
    StoreVector(out, _mm256_permute2x128_si256(chunks[0], chunks[1], 0x20));
    StoreVector(out + 32, _mm256_permute2x128_si256(chunks[2], chunks[0], 0x30));
    StoreVector(out + 64, _mm256_permute2x128_si256(chunks[1], chunks[2], 0x31));
}

[[gnu::target("avx2"), gnu::flatten]] void InterleaveThreePlanesAvx2(const PcxProc* proc) {
    const uint32_t width = static_cast<uint32_t>(proc->width);
    if (width < kStep) return InterleaveThreePlanes(proc);
    const uint8_t* r = proc->plane[0];
    const uint8_t* g = proc->plane[1];
    const uint8_t* b = proc->plane[2];
    uint8_t* const out = proc->outBuf;
    for (uint32_t at = 0; at < width; at += kStep) {
        const uint32_t x = StepStart(at, width);
        StoreInterleaved(out + 3 * x, LoadVector(r + x), LoadVector(g + x), LoadVector(b + x));
    }
}

// The widened fields of 16 words, each in the low byte of its word's 16-bit lane.
[[gnu::target("avx2")]] void WidenFields(__m256i words, __m256i& r, __m256i& g, __m256i& b) {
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

[[gnu::target("avx2"), gnu::flatten]] void ExpandWords16Avx2(const PcxProc* proc) {
    const uint32_t width = static_cast<uint32_t>(proc->width);
    if (width < kStep) return ExpandWords16(proc);
    const uint8_t* in = proc->plane[0];
    uint8_t* const out = proc->outBuf;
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
#endif

// ---- the variant for the row

template <int Bits, int OutBits, int Planes>
void Merge(const PcxProc* proc) {
#if defined(__x86_64__)
    // The AVX2 merge serves processors with AVX-512 too.
    if (ChosenInstructionSet() >= InstructionSet::Avx2)
        return MergePlanesAvx2<Bits, OutBits, Planes>(proc);
#endif
    MergePlanes<Bits, OutBits, Planes>(proc);
}

void ConvertWords16(const PcxProc* proc) {
#if defined(__x86_64__)
    switch (ChosenInstructionSet()) {
        case InstructionSet::Avx512:
            return ExpandWords16Avx512(proc);
        case InstructionSet::Avx2:
            return ExpandWords16Avx2(proc);
        case InstructionSet::Baseline:
            break;
    }
#endif
    ExpandWords16(proc);
}

void ConvertThreePlanes(const PcxProc* proc) {
#if defined(__x86_64__)
    switch (ChosenInstructionSet()) {
        case InstructionSet::Avx512:
            return InterleaveThreePlanesAvx512(proc);
        case InstructionSet::Avx2:
            return InterleaveThreePlanesAvx2(proc);
        case InstructionSet::Baseline:
            break;
    }
#endif
    InterleaveThreePlanes(proc);
}

}  // namespace

extern "C" {

PCX_EXPORT void LoadPlanes(PcxProc* proc) {
    const uint32_t total =
        static_cast<uint32_t>(proc->planes) * static_cast<uint32_t>(proc->bytesPerLine);
    if (proc->rawData)
        CopyRawRow(proc->file, proc->lineBuf, total);
    else
        DecodeRunLengthRow(proc->file, proc->lineBuf, total);
}

// The combinations below are all that section set-up accepts for 8 bits per pixel from
// several planes (the product of bits and planes is 5 to 8, with 1, 2, 4 or 8 bits a plane and
// at most 4 planes).
PCX_EXPORT void Build8BitData(PcxProc* proc) {
    switch (proc->bitsPerPlane * 8 + proc->planes) {
        case 2 * 8 + 3:
            Merge<2, 8, 3>(proc);
            break;
        case 2 * 8 + 4:
            Merge<2, 8, 4>(proc);
            break;
        case 4 * 8 + 2:
            Merge<4, 8, 2>(proc);
            break;
    }
}

// As above for 4 bits per pixel: a product of 2 to 4, other than one plane of 4 bits.
PCX_EXPORT void Build4BitData(PcxProc* proc) {
    switch (proc->bitsPerPlane * 8 + proc->planes) {
        case 1 * 8 + 2:
            Merge<1, 4, 2>(proc);
            break;
        case 1 * 8 + 3:
            Merge<1, 4, 3>(proc);
            break;
        case 1 * 8 + 4:
            Merge<1, 4, 4>(proc);
            break;
        case 2 * 8 + 1:
            Merge<2, 4, 1>(proc);
            break;
        case 2 * 8 + 2:
            Merge<2, 4, 2>(proc);
            break;
    }
}

PCX_EXPORT void DeliverRow(PcxProc* proc) {
    LoadPlanes(proc);
    switch (LayoutOf(proc)) {
        case RowLayout::NotDelivered:
            return;
        case RowLayout::InPlace:
            CallOutScanline(proc, proc->plane[0]);
            return;
        case RowLayout::Merge4:
            Build4BitData(proc);
            break;
        case RowLayout::Merge8:
            Build8BitData(proc);
            break;
        case RowLayout::Words16:
            ConvertWords16(proc);
            break;
        case RowLayout::Interleave3:
            ConvertThreePlanes(proc);
            break;
    }
    CallOutScanline(proc, proc->outBuf);
}

}  // extern "C"
