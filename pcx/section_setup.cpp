// Section set-up: find the section's image, read its header, derive depth, image kind and
// palette, check the geometry once, and allocate the row buffers.
#include "io/char_stream.h"
#include "io/heap.h"
#include "pcx/row_layouts.h"
#include "pcxfilter.h"

namespace {

constexpr int kPcxIdentifier = 10;
constexpr int kSnapshotSignature = 83;  // 'S', twice
constexpr uint32_t kPcxPlanesOffset = 65;
constexpr uint32_t kPcxHeaderSize = 128;
constexpr int32_t kSnapshotHeaderRest = 8;  // unread bytes before the first scanline
constexpr uint16_t kGreyPaletteInfo = 2;

// One-bit and 24-bit images are what their depth says, in every file type. Answers whether the
// depth decided.
bool ChooseKindByDepth(PcxProc* proc) {
    const uint16_t bpp = proc->bitmapInfo.bitsPerPixel;
    if (bpp != 1 && bpp != 24) return false;
    proc->bitmapInfo.imageFlags = bpp == 1 ? ImageOneBit : ImageRgb24;
    return true;
}

// RGBA rows, for a host that asked for them: no palette.
bool ChooseRgba(PcxProc* proc) {
    if (!DeliversRgba(proc)) return false;
    proc->bitmapInfo.imageFlags = ImageRgb24 | ImageAlpha;
    return true;
}

// Image kind and palette of PCX files and DCX pages; the first rule that holds decides.
void ChoosePcxKind(PcxProc* proc) {
    if (ChooseRgba(proc) || ChooseKindByDepth(proc)) return;
    if (proc->paletteInfo == kGreyPaletteInfo) {
        proc->bitmapInfo.imageFlags = ImageGrey;
        return;
    }
    proc->bitmapInfo.imageFlags = ImagePalette;
    if (proc->bitsPerPlane == 1 && proc->planes == 3)
        proc->paletteKind = PalEight;
    else if (proc->version == 3)
        proc->paletteKind = PalDefault16;
    else if (proc->bitmapInfo.bitsPerPixel == 8)
        proc->paletteKind = PalTrailer256;
    else
        proc->paletteKind = PalHeader16;
}

// A Snapshot is never grey and never carries a palette of its own.
void ChooseSnapshotKind(PcxProc* proc) {
    if (ChooseKindByDepth(proc)) return;
    proc->bitmapInfo.imageFlags = ImagePalette;
    if (proc->bitsPerPlane == 1 && proc->planes == 3)
        proc->paletteKind = PalEight;
    else if (proc->bitsPerPlane == 1 && proc->planes == 4)
        proc->paletteKind = PalDefault16;
    else if (proc->bitmapInfo.bitsPerPixel == 8)
        proc->paletteKind = PalDefault256;
}

uint8_t ReadByte(PcxProc* proc) {
    return static_cast<uint8_t>(VwCharGetByte(proc->file));
}

bool ReadPcxHeader(PcxProc* proc) {
    if (VwCharGetByte(proc->file) != kPcxIdentifier) return false;
    proc->version = ReadByte(proc);
    proc->encoding = ReadByte(proc);
    proc->bitsPerPlane = ReadByte(proc);
    proc->rawData = 0;
    proc->xMin = static_cast<uint16_t>(fget_short(proc));
    proc->yMin = static_cast<uint16_t>(fget_short(proc));
    proc->xMax = static_cast<uint16_t>(fget_short(proc));
    proc->yMax = static_cast<uint16_t>(fget_short(proc));
    proc->hRes = fget_short(proc);
    proc->vRes = fget_short(proc);
    VwCharSeek(proc->file, static_cast<int32_t>(proc->pageStart + kPcxPlanesOffset), SeekStart);
    // planes is a byte in the file; past the end of the data it keeps the read's -1 as 65535.
    proc->planes = static_cast<uint16_t>(VwCharGetByte(proc->file));
    proc->bytesPerLine = fget_short(proc);
    proc->paletteInfo = static_cast<uint16_t>(fget_short(proc));
    proc->bitmapInfo.bitsPerPixel =
        DeliveredDepth(static_cast<uint16_t>(proc->bitsPerPlane * proc->planes));
    VwCharSeek(proc->file, static_cast<int32_t>(proc->pageStart + kPcxHeaderSize), SeekStart);
    proc->width = static_cast<int16_t>(proc->xMax - proc->xMin + 1);
    proc->height = static_cast<int16_t>(proc->yMax - proc->yMin + 1);
    ChoosePcxKind(proc);
    return true;
}

bool ReadSnapshotHeader(PcxProc* proc) {
    if (VwCharGetByte(proc->file) != kSnapshotSignature) return false;
    if (VwCharGetByte(proc->file) != kSnapshotSignature) return false;
    proc->rawData = 1;
    proc->width = fget_short(proc);
    proc->height = fget_short(proc);
    proc->bytesPerLine = fget_short(proc);
    proc->bitsPerPlane = ReadByte(proc);
    proc->planes = static_cast<uint16_t>(VwCharGetByte(proc->file));
    proc->bitmapInfo.bitsPerPixel =
        DeliveredDepth(static_cast<uint16_t>(proc->bitsPerPlane * proc->planes));
    VwCharSeek(proc->file, kSnapshotHeaderRest, SeekCurrent);
    ChooseSnapshotKind(proc);
    return true;
}

// DCX: entries n and n + 1 of the page table give the page's start and end. A page with a
// successor makes that successor known as a section.
void LocateDcxPage(PcxProc* proc) {
    const int32_t entry = 4 * (static_cast<int32_t>(proc->loadedSection) + 1);
    VwCharSeek(proc->file, entry, SeekStart);
    proc->pageStart = static_cast<uint32_t>(fget_long(proc));
    proc->pageEnd = static_cast<uint32_t>(fget_long(proc));
    VwCharSeek(proc->file, static_cast<int32_t>(proc->pageStart), SeekStart);
    const int32_t following = static_cast<int32_t>(proc->loadedSection) + 1;
    if (proc->pageEnd != 0 && proc->sectionCount <= following)
        proc->sectionCount = static_cast<int16_t>(following + 1);
}

void FillBitmapInfo(PcxProc* proc) {
    BitmapInfo& info = proc->bitmapInfo;
    info.size = BitmapInfoSize;
    info.width = static_cast<uint16_t>(proc->width);
    info.height = static_cast<uint16_t>(proc->height);
    info.bandWidth = static_cast<uint16_t>(proc->width);
    info.bandRows = 1;
    info.hostWord14 = BitmapHostWord14;
    info.hostWord16 = BitmapHostWord16;
    info.hostWord18 = BitmapHostWord18;
}

int32_t AllocateBuffers(PcxProc* proc, const SectionSizes& sizes) {
    proc->lineBuf = static_cast<uint8_t*>(SUAlloc(sizes.lineBytes));
    if (!proc->lineBuf) return -1;
    for (int i = 0; i < 4; ++i)
        proc->plane[i] = i < proc->planes ? proc->lineBuf + i * proc->bytesPerLine : nullptr;
    if (sizes.packBytes == 0) {
        proc->packBuf = nullptr;
        return 0;
    }
    proc->packBuf = static_cast<uint8_t*>(SUAlloc(sizes.packBytes));
    if (!proc->packBuf) {
        HeapFree(proc->lineBuf);
        proc->lineBuf = nullptr;
        return -1;
    }
    proc->outBuf = proc->packBuf;
    return 0;
}

}  // namespace

extern "C" {

PCX_EXPORT void* SUAlloc(uint32_t size) {
    return HeapAllocZeroed(size);
}

PCX_EXPORT int32_t InitSectionData(PcxProc* proc) {
    proc->busy = 0;
    proc->paletteKind = PalNone;
    if (proc->fileId == IdDcx) {
        LocateDcxPage(proc);
    } else {
        proc->pageStart = 0;
        proc->pageEnd = 0;
    }
    bool headerRead;
    switch (proc->fileId) {
        case IdPcx:
        case IdDcx:
            headerRead = ReadPcxHeader(proc);
            break;
        case IdSnapshot:
            headerRead = ReadSnapshotHeader(proc);
            break;
        default:
            return -1;
    }
    if (!headerRead) return -1;
    FillBitmapInfo(proc);

    // Every byte that decoding and conversion of a row touch must lie inside the buffers;
    // a section that cannot promise that is refused before anything is allocated.
    SectionSizes sizes;
    if (!SizeSection(proc, &sizes)) return -1;
    return AllocateBuffers(proc, sizes);
}

PCX_EXPORT intptr_t DeInitSectionData(PcxProc* proc) {
    if (proc->lineBuf) {
        HeapFree(proc->lineBuf);
        proc->lineBuf = nullptr;
    }
    if (proc->packBuf) {
        HeapFree(proc->packBuf);
        proc->packBuf = nullptr;
    }
    return 0;
}

}  // extern "C"
