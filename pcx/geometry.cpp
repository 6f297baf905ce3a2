/*
 * Picks from a record's depth and plane fields how its rows are delivered, and checks that those
 * rows fit their buffers. CheckSectionGeometry takes the layout from LayoutOf, works out how many
 * bytes of each plane that layout reads, and refuses a row whose planes are shorter. On success it
 * hands back the two buffer sizes; the record itself is not changed.
 */
#include "pcx/geometry.h"

namespace {

constexpr uint32_t kRowLimit = 1u << 15;  // positions within a row are 16-bit counts

bool IsMergeablePlaneDepth(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2.
uint32_t BytesForPixels(uint32_t width, uint32_t bits) { return (width * bits + 7) / 8; }

}  // namespace

RowLayout LayoutOf(const PcxProc* proc) {
    const uint16_t planes = proc->planes;
    switch (proc->bitmapInfo.bitsPerPixel) {
    case 1: return RowLayout::InPlace;
    case 4: return planes == 1 && proc->bitsPerPlane == 4 ? RowLayout::InPlace : RowLayout::Merge4;
    case 8: return planes == 1 ? RowLayout::InPlace : RowLayout::Merge8;
    case 24:
        return planes == 1 && proc->bitsPerPlane == 16 ? RowLayout::Words16
                                                        : RowLayout::Interleave3;
    default: return RowLayout::NotDelivered;
    }
}

bool CheckSectionGeometry(const PcxProc* proc, SectionGeometry* geometry) {
    const uint32_t planes = proc->planes;
    if (planes == 0 || planes > 4) return false;
    // Tested before the casts, because a negative value would become a huge uint32_t.
    if (proc->bytesPerLine <= 0 || proc->width <= 0) return false;
    const uint32_t bytesPerLine = static_cast<uint32_t>(proc->bytesPerLine);
    const uint32_t width = static_cast<uint32_t>(proc->width);
    const uint32_t bpp = proc->bitmapInfo.bitsPerPixel;
    geometry->lineBytes = planes * bytesPerLine;
    // lineBytes is already written at this point, so geometry counts only after a true result.
    if (geometry->lineBytes >= kRowLimit) return false;

    // Bytes of each plane that the row's delivery reads.
    uint32_t planeBytesRead = 0;
    switch (LayoutOf(proc)) {
    case RowLayout::NotDelivered: break;
    case RowLayout::InPlace: planeBytesRead = BytesForPixels(width, bpp); break;
    case RowLayout::Merge4:
    case RowLayout::Merge8:
        if (!IsMergeablePlaneDepth(proc->bitsPerPlane)) return false;
        planeBytesRead = BytesForPixels(width, proc->bitsPerPlane);
        break;
    case RowLayout::Words16: planeBytesRead = 2 * width; break;
    case RowLayout::Interleave3:
        if (planes < 3) return false;
        planeBytesRead = width;
        break;
    }
    if (planeBytesRead > bytesPerLine) return false;

    const bool converted = planes > 1 || bpp == 24 ||
                           (planes == 1 && bpp == 4 && proc->bitsPerPlane != 4);
    // The added byte covers a last partial one: 3 pixels of 4 bits give 12 >> 3 = 1, plus 1 makes
    // 2.
    geometry->packBytes = converted ? ((width * bpp) >> 3) + 1 : 0;
    return true;
}
