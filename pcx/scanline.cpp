// Scanline decoding and pixel conversion: one row per call, read from the file into lineBuf,
// converted when its layout needs it, and handed to the host.
#include <algorithm>
#include <cstring>

#include "interface/output_routines.h"
#include "io/char_stream.h"
#include "pcx/geometry.h"
#include "pcxfilter.h"

namespace {

constexpr int kRunFlags = 0xC0;
constexpr int kRunCount = 0x3F;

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

// PCX rows: a code byte with both top bits set is a run of its low 6 bits' count of the next
// byte; any other code byte is itself. A run is cut at the row's end (it may carry from one
// plane into the next, never into the next row).
//
// On entry: the stream stands at the row's first code byte, out holds room for total bytes.
// On return: out[0..total) is filled and the stream stands after the last byte the row consumed.
// While two or more bytes are buffered the codes are taken straight from the buffer, so a run's
// value byte is always there too; near the buffer's end each byte goes through the get-byte
// rule, which refills. Past the end of the data a code reads as -1, a run of 63, and its value
// as 0xFF.
void DecodeRunLengthRow(CharHandle* fp, uint8_t* out, uint32_t total) {
    uint32_t i = 0;
    while (i < total) {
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

// The pixel x of a plane of `bits` bits per pixel, from the byte's top bits first.
inline uint32_t PlanePixel(const uint8_t* plane, uint32_t x, uint32_t bits) {
    const uint32_t bit = x * bits;
    const uint32_t shift = 8 - bits - (bit & 7);
    return (plane[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// Plane 0 gives the lowest bits of a pixel, the highest plane the highest bits.
inline uint32_t MergedPixel(const PcxProc* proc, uint32_t x) {
    const uint32_t bits = proc->bitsPerPlane;
    uint32_t value = 0;
    for (int p = proc->planes - 1; p >= 0; --p)
        value = ((value << bits) & 0xFF) | PlanePixel(proc->plane[p], x, bits);
    return value;
}

// 16-bit little-endian words of three 5-bit fields (bit 15 ignored), each widened to 8 bits
// by repeating its top bits.
void ExpandWords16(const PcxProc* proc) {
    const uint8_t* in = proc->plane[0];
    uint8_t* out = proc->outBuf;
    for (int x = 0; x < proc->width; ++x) {
        const uint32_t w = in[2 * x] | (in[2 * x + 1] << 8);
        const uint32_t fields[3] = {(w >> 10) & 31, (w >> 5) & 31, w & 31};
        for (int f = 0; f < 3; ++f) out[3 * x + f] = static_cast<uint8_t>((fields[f] << 3) | (fields[f] >> 2));
    }
}

void InterleaveThreePlanes(const PcxProc* proc) {
    const uint8_t* r = proc->plane[0];
    const uint8_t* g = proc->plane[1];
    const uint8_t* b = proc->plane[2];
    uint8_t* out = proc->outBuf;
    for (int x = 0; x < proc->width; ++x) {
        out[3 * x] = r[x];
        out[3 * x + 1] = g[x];
        out[3 * x + 2] = b[x];
    }
}

}  // namespace

extern "C" {

PCX_EXPORT void LoadPlanes(PcxProc* proc) {
    const uint32_t total = static_cast<uint32_t>(proc->planes) * static_cast<uint32_t>(proc->bytesPerLine);
    if (proc->rawData)
        CopyRawRow(proc->file, proc->lineBuf, total);
    else
        DecodeRunLengthRow(proc->file, proc->lineBuf, total);
}

PCX_EXPORT void Build8BitData(PcxProc* proc) {
    for (int x = 0; x < proc->width; ++x)
        proc->outBuf[x] = static_cast<uint8_t>(MergedPixel(proc, static_cast<uint32_t>(x)));
}

// With an odd width the last byte carries the last pixel in its high nibble and 0 below it.
PCX_EXPORT void Build4BitData(PcxProc* proc) {
    for (int x = 0; x < proc->width; ++x) {
        const uint32_t value = MergedPixel(proc, static_cast<uint32_t>(x));
        if ((x & 1) == 0)
            proc->outBuf[x / 2] = static_cast<uint8_t>(value << 4);
        else
            proc->outBuf[x / 2] |= static_cast<uint8_t>(value);
    }
}

PCX_EXPORT void DeliverRow(PcxProc* proc) {
    LoadPlanes(proc);
    switch (LayoutOf(proc)) {
    case RowLayout::NotDelivered: return;
    case RowLayout::InPlace: CallOutScanline(proc, proc->plane[0]); return;
    case RowLayout::Merge4: Build4BitData(proc); break;
    case RowLayout::Merge8: Build8BitData(proc); break;
    case RowLayout::Words16: ExpandWords16(proc); break;
    case RowLayout::Interleave3: InterleaveThreePlanes(proc); break;
    }
    CallOutScanline(proc, proc->outBuf);
}

}  // extern "C"
