// Scanline decoding and pixel conversion: one row per call, read from the file into lineBuf,
// converted when its layout needs it, and handed to the host.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interface/output_routines.h"
#include "io/char_stream.h"
#include "pcx/geometry.h"
#include "pcxfilter.h"

namespace {

constexpr int kRunFlags = 0xC0;
constexpr int kRunCount = 0x3F;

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

// The bulk of a run-length row is decoded straight from the stream's buffer, 64 code bytes at a
// time. Of the bytes with both top bits set, a run's value is never a code: a run code escapes
// the byte after it, as an escape character does in a text scanner, and the same mask arithmetic
// finds them. With the run codes of a block known, a stretch of literals is copied and a run is
// filled with no test per byte.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kChunk = 16;
constexpr std::size_t kWord = sizeof(uint64_t);
// A block's codes may read up to a chunk past it (a copy of literals, a run's value byte).
constexpr std::ptrdiff_t kBlockRead = kBlock + kChunk;
// Copies of literals are rounded up to whole chunks, and a run is filled a word at a time, or
// kRunFill bytes at once when longer: the bytes stored past a stretch's or a run's end are
// overwritten by the codes that follow, inside the same row.
constexpr std::size_t kRunFill = kRunCount + 1;

// Two masks of the 64 bytes at p: bit k of `flagged` is set when byte k has both top bits set,
// bit k of `long` when its low 6 bits count more than a word (as the code of a run, a run too long
// for one word of fill).
struct BlockBytes {
    uint64_t flagged, longCounts;
};

#if defined(__SSE2__)
BlockBytes ScanBlock(const uint8_t* p) {
    const __m128i tops = _mm_set1_epi8(static_cast<char>(kRunFlags));
    const __m128i count = _mm_set1_epi8(kRunCount);
    const __m128i word = _mm_set1_epi8(static_cast<char>(kWord));
    BlockBytes masks{0, 0};
    for (std::size_t k = 0; k < kBlock / sizeof(__m128i); ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
        const __m128i flagged = _mm_cmpeq_epi8(_mm_and_si128(bytes, tops), tops);
        const __m128i longCounts = _mm_cmpgt_epi8(_mm_and_si128(bytes, count), word);
        masks.flagged |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(flagged))} << (16 * k);
        masks.longCounts |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(longCounts))}
                            << (16 * k);
    }
    return masks;
}
#else
BlockBytes ScanBlock(const uint8_t* p) {
    // The top bit of each byte, gathered into one byte in memory order.
    const auto gather = [](uint64_t tops) { return (tops * 0x0002040810204081u) >> 56; };
    BlockBytes masks{0, 0};
    for (std::size_t w = 0; w < kBlock / kWord; ++w) {
        uint64_t word;
        std::memcpy(&word, p + kWord * w, sizeof word);
        if constexpr (!kLittleEndian) word = __builtin_bswap64(word);  // byte k at bits 8k
        constexpr uint64_t kTops = 0x8080808080808080u;
        // A count of 9 or more reaches bit 6 once 0x37 is added (and no further than 0x76).
        const uint64_t counts = (word & 0x3F3F3F3F3F3F3F3Fu) + 0x3737373737373737u;
        masks.flagged |= gather(word & (word << 1) & kTops) << (8 * w);
        masks.longCounts |= gather((counts << 1) & kTops) << (8 * w);
    }
    return masks;
}
#endif

// The run codes among the flagged bytes of a block. In each sequence of flagged bytes that
// begins with a code, codes and values alternate; adding the sequences that start on odd bits
// to the mask carries them over to the next even bit, which tells the parity of every sequence
// at once. `escaped` is 1 when the block begins with the value of a run coded at the end of the
// block before, and is set to the same for the next block.
uint64_t RunCodes(uint64_t flagged, uint64_t& escaped) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    const uint64_t candidates = flagged & ~escaped;
    const uint64_t follows = (candidates << 1) | escaped;
    const uint64_t oddStarts = candidates & ~kEven & ~follows;
    const uint64_t sequences = oddStarts + candidates;
    const uint64_t values = (kEven ^ (sequences << 1)) & follows;
    escaped = sequences < oddStarts ? 1 : 0;
    return candidates & ~values;
}

// Copies n literals in whole chunks. Most stretches of a photo-like row fit one chunk.
void CopyLiterals(uint8_t* out, const uint8_t* in, std::size_t n) {
    std::memcpy(out, in, kChunk);
    if (n > kChunk) [[unlikely]]
        for (std::size_t k = kChunk; k < n; k += kChunk) std::memcpy(out + k, in + k, kChunk);
}

// The most a block of short runs stores: 64 code bytes give at most 64 literals, or up to 32
// runs of a word each for 2 bytes (6 bytes more each), and a chunk past the end.
constexpr std::size_t kShortBlockStores = kBlock + (kWord - 2) * (kBlock / 2) + kChunk;

// A run too long for one word of fill.
bool IsLongRun(uint8_t code) {
    return code > kRunFlags + kWord;
}

// Row bytes a step stores past its literals: a chunk (the copy of the literals rounded up, or a
// word of fill), or a long run's fill.
std::size_t StoresPastLiterals(uint8_t code) {
    return IsLongRun(code) ? kRunFill : kChunk;
}

// Decodes stretches of literals and the runs after them while a block of codes is buffered and
// the row has room for the step's stores. No run is clamped here: each fits. Far from the row's
// end one comparison shows the room; near it, a step works out the bytes it stores.
// Returns the new row position; the stream has moved past the codes consumed.
uint32_t DecodeBufferedBulk(CharHandle* fp, uint8_t* out, uint32_t i, uint32_t total) {
    const uint8_t* block = fp->next;
    const uint8_t* const end = fp->next + fp->left;
    const uint8_t* next = block;  // the next code
    uint8_t* o = out + i;
    uint8_t* const rowEnd = out + total;
    const auto fits = [&](std::size_t bytes) {
        return bytes <= static_cast<std::size_t>(rowEnd - o);
    };
    // Steps that begin with their run before this position fit whatever their run.
    const uint8_t* const roomy = total - i > kChunk + kRunFill ? rowEnd - (kChunk + kRunFill) : o;
    // The literals before a run and the run, one word of fill or kRunFill bytes. Short runs
    // follow literals or not at random: their literals are copied, none or some, without a test.
    // Long runs come in flat stretches, mostly one after another.
    const auto step = [&](const uint8_t* run, bool longRun) {
        const std::size_t literals = static_cast<std::size_t>(run - next);
        if (!longRun || literals != 0) CopyLiterals(o, next, literals);
        o += literals;
        if (longRun) {
            std::memset(o, run[1], kRunFill);
        } else {
            const uint64_t word = run[1] * 0x0101010101010101u;
            std::memcpy(o, &word, sizeof word);
        }
        o += run[0] & kRunCount;
        next = run + 2;
    };
    uint64_t escaped = 0;  // the block begins with a run's value
    for (; end - block >= kBlockRead; block += kBlock) {
        const BlockBytes bytes = ScanBlock(block);
        uint64_t codes = RunCodes(bytes.flagged, escaped);
        const auto runAt = [&] { return block + static_cast<unsigned>(std::countr_zero(codes)); };
        if ((codes & bytes.longCounts) == 0 && fits(kShortBlockStores)) {
            // Short runs only, with room for all the block's steps: no test per step.
            for (; codes != 0; codes &= codes - 1) step(runAt(), false);
        }
        for (; codes != 0; codes &= codes - 1) {
            const uint8_t* const run = runAt();
            const std::size_t literals = static_cast<std::size_t>(run - next);
            if (roomy - o <= static_cast<std::ptrdiff_t>(literals) &&
                !fits(literals + StoresPastLiterals(run[0])))
                goto stop;
            step(run, IsLongRun(run[0]));
        }
        const uint8_t* const blockEnd = block + kBlock;
        if (next < blockEnd) {
            const std::size_t literals = static_cast<std::size_t>(blockEnd - next);
            if (!fits(literals + kChunk)) goto stop;
            CopyLiterals(o, next, literals);
            o += literals;
            next = blockEnd;
        }
    }
stop:
    fp->left = static_cast<int16_t>(fp->left - (next - fp->next));
    fp->next = const_cast<uint8_t*>(next);
    return static_cast<uint32_t>(o - out);
}

// PCX rows: a code byte with both top bits set is a run of its low 6 bits' count of the next
// byte; any other code byte is itself. A run is cut at the row's end (it may carry from one
// plane into the next, never into the next row).
//
// On entry: the stream stands at the row's first code byte, out holds room for total bytes.
// On return: out[0..total) is filled and the stream stands after the last byte the row consumed.
// Codes come straight from the buffer: in bulk, then one by one near the row's or the buffer's
// end while two or more bytes are buffered, so that a run's value byte is there too, each run
// clamped to the row. The last byte of a buffer goes through the get-byte rule, which refills.
// Past the end of the data a code reads as -1, a run of 63, and its value as 0xFF.
void DecodeRunLengthRow(CharHandle* fp, uint8_t* out, uint32_t total) {
    uint32_t i = 0;
    bool nearEnd = false;  // bulk decoding stopped short of the row's end
    while (i < total) {
        if (!nearEnd && fp->left >= kBlockRead) {
            i = DecodeBufferedBulk(fp, out, i, total);
            // It stops at the end of the buffered blocks, or near the row's end.
            nearEnd = fp->left >= kBlockRead;
            continue;
        }
        if (fp->left >= 2) {
            const uint8_t* p = fp->next;
            const uint8_t* const last = p + fp->left - 1;  // a code here has its value at last
            while (i < total && p < last) {
                const uint8_t c = *p++;
                if ((c & kRunFlags) == kRunFlags) {
                    const uint32_t n = std::min<uint32_t>(c & kRunCount, total - i);
                    std::memset(out + i, *p++, n);
                    i += n;
                } else {
                    out[i++] = c;
                }
            }
            fp->left = static_cast<int16_t>(fp->left - (p - fp->next));
            fp->next = const_cast<uint8_t*>(p);
            continue;
        }
        const intptr_t c = VwCharGetByte(fp);
        if ((c & kRunFlags) == kRunFlags) {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(c & kRunCount), total - i);
            const intptr_t v = VwCharGetByte(fp);
            std::memset(out + i, static_cast<uint8_t>(v), n);
            i += n;
        } else {
            out[i++] = static_cast<uint8_t>(c);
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

// Merges Planes planes of Bits bits into OutBits-bit pixels in outBuf: plane 0 gives the lowest
// bits of a pixel. A plane byte whose pixels run past the width is merged in full and only the
// row's own bytes are stored; with an odd width at 4 bits the last byte's low nibble is 0.
template <int Bits, int OutBits, int Planes>
void MergePlanes(const PcxProc* proc) {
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
    uint8_t* out = proc->outBuf;
    const uint32_t width = static_cast<uint32_t>(proc->width);
    const uint32_t whole = width / S::kPixels;
    for (uint32_t k = 0; k < whole; ++k, out += S::kBytes) {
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
            MergePlanes<2, 8, 3>(proc);
            break;
        case 2 * 8 + 4:
            MergePlanes<2, 8, 4>(proc);
            break;
        case 4 * 8 + 2:
            MergePlanes<4, 8, 2>(proc);
            break;
    }
}

// As above for 4 bits per pixel: a product of 2 to 4, other than one plane of 4 bits.
PCX_EXPORT void Build4BitData(PcxProc* proc) {
    switch (proc->bitsPerPlane * 8 + proc->planes) {
        case 1 * 8 + 2:
            MergePlanes<1, 4, 2>(proc);
            break;
        case 1 * 8 + 3:
            MergePlanes<1, 4, 3>(proc);
            break;
        case 1 * 8 + 4:
            MergePlanes<1, 4, 4>(proc);
            break;
        case 2 * 8 + 1:
            MergePlanes<2, 4, 1>(proc);
            break;
        case 2 * 8 + 2:
            MergePlanes<2, 4, 2>(proc);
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
            ExpandWords16(proc);
            break;
        case RowLayout::Interleave3:
            InterleaveThreePlanes(proc);
            break;
    }
    CallOutScanline(proc, proc->outBuf);
}

}  // extern "C"
