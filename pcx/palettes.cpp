// Palettes: three built into the filter, computed by rule, and the two the file can carry
// (16 colours in the PCX header, 256 behind a marker after the image data).
#include "interface/output_routines.h"
#include "io/char_stream.h"
#include "pcxfilter.h"

namespace {

constexpr uint32_t kHeaderPaletteOffset = 16;
constexpr uint32_t kFirstRowOffset = 128;
constexpr uint32_t kTrailerSize = 769;  // marker byte and 256 RGB entries
constexpr intptr_t kTrailerMarker = 12;

// Bits of the entry number choose full (on) channels; which bit is which differs per palette.
void SendBitColor(PcxProc* proc, int n, int level, int redBit, int greenBit, int blueBit) {
    CallOutPaletteColor(proc, (n & redBit) ? level : 0, (n & greenBit) ? level : 0,
                        (n & blueBit) ? level : 0);
}

void SendGrey(PcxProc* proc, int v) {
    CallOutPaletteColor(proc, v, v, v);
}

// Entries of three file bytes, red, green, blue; a byte past the end of the data counts as 255.
void ReadAndSendColors(PcxProc* proc, int entries) {
    for (int i = 0; i < entries; ++i) {
        const intptr_t red = VwCharGetByte(proc->file);
        const intptr_t green = VwCharGetByte(proc->file);
        const intptr_t blue = VwCharGetByte(proc->file);
        CallOutPaletteColor(proc, static_cast<int>(red & 0xFF), static_cast<int>(green & 0xFF),
                            static_cast<int>(blue & 0xFF));
    }
}

void SeekFirstRow(PcxProc* proc) {
    VwCharSeek(proc->file, static_cast<int32_t>(proc->pageStart + kFirstRowOffset), SeekStart);
}

// The image ends at pageEnd, or at the end of the file when pageEnd is not known yet; the
// end of the file, once learnt, stays in pageEnd for the section.
void SendTrailerPalette(PcxProc* proc) {
    if (proc->pageEnd == 0) {
        VwCharSeek(proc->file, 0, SeekEnd);
        proc->pageEnd = VwCharTell(proc->file);
    }
    // An image shorter than the palette block has no trailing palette.
    if (proc->pageEnd >= kTrailerSize) {
        VwCharSeek(proc->file, static_cast<int32_t>(proc->pageEnd - kTrailerSize), SeekStart);
        Get256Palette(proc);
    }
    SeekFirstRow(proc);
}

}  // namespace

extern "C" {

PCX_EXPORT void CreateEightPalette(PcxProc* proc) {
    for (int n = 0; n < 8; ++n) SendBitColor(proc, n, 255, 4, 2, 1);
}

PCX_EXPORT void CreateDefaultPalette(PcxProc* proc) {
    for (int n = 0; n < 16; ++n) {
        if (n == 8)
            SendGrey(proc, 192);
        else
            SendBitColor(proc, n, n < 8 ? 128 : 255, 1, 2, 4);
    }
}

PCX_EXPORT void CreateDefault256Palette(PcxProc* proc) {
    SendGrey(proc, 0);
    for (int n = 1; n <= 6; ++n) SendBitColor(proc, n, 128, 4, 2, 1);
    SendGrey(proc, 192);
    SendGrey(proc, 0);
    SendGrey(proc, 0);
    for (int k = 1; k <= 18; ++k) SendGrey(proc, 255 * k / 19);
    // The six-level cube, blue outermost and red innermost, without the eight corners whose
    // channels are each 0 or 255.
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                const bool corner = (r == 0 || r == 5) && (g == 0 || g == 5) && (b == 0 || b == 5);
                if (!corner) CallOutPaletteColor(proc, 51 * r, 51 * g, 51 * b);
            }
    for (int n = 236; n <= 247; ++n) SendGrey(proc, 0);
    SendGrey(proc, 128);
    for (int n = 249; n <= 255; ++n) SendBitColor(proc, n, 255, 4, 2, 1);
}

PCX_EXPORT void Get16Palette(PcxProc* proc) {
    ReadAndSendColors(proc, 16);
}

PCX_EXPORT void Get256Palette(PcxProc* proc) {
    if (VwCharGetByte(proc->file) != kTrailerMarker) return;
    ReadAndSendColors(proc, 256);
}

PCX_EXPORT void SendPalette(PcxProc* proc) {
    if ((proc->bitmapInfo.imageFlags & ImagePalette) == 0) return;
    CallOutPaletteBegin(proc);
    switch (proc->paletteKind) {
        case PalEight:
            CreateEightPalette(proc);
            break;
        case PalDefault16:
            CreateDefaultPalette(proc);
            break;
        case PalDefault256:
            CreateDefault256Palette(proc);
            break;
        case PalHeader16:
            VwCharSeek(proc->file, static_cast<int32_t>(proc->pageStart + kHeaderPaletteOffset),
                       SeekStart);
            Get16Palette(proc);
            SeekFirstRow(proc);
            break;
        case PalTrailer256:
            SendTrailerPalette(proc);
            break;
        default:
            break;
    }
    CallOutPaletteEnd(proc);
}

}  // extern "C"
