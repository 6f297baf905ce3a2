// Scanline decoding and pixel conversion: one row per call, read from the file into lineBuf,
// converted when its layout needs it, and handed to the host.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "interface/output_routines.h"
#include "io/char_stream.h"
#include "pcx/geometry.h"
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
