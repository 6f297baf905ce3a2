#include "pcx/row_layouts.h"

#include <array>

namespace {

// The delivered layouts. Every other combination whose depth is 1, 4, 8 or 24 is refused
// (3 bits a plane cannot be merged; 24 bits need one plane of 16 bits or three planes), and
// every combination of any other depth is read but not delivered.
struct Delivered {
    uint8_t bitsPerPlane, planes;
    RowLayout layout;
    Conversion conversion;
};

constexpr Delivered kDelivered[] = {
    {1, 1, RowLayout::InPlace, Conversion::None},
    {4, 1, RowLayout::InPlace, Conversion::None},
    {5, 1, RowLayout::InPlace, Conversion::None},  // 5 to 7 bits are delivered as 8
    {6, 1, RowLayout::InPlace, Conversion::None},
    {7, 1, RowLayout::InPlace, Conversion::None},
    {8, 1, RowLayout::InPlace, Conversion::None},
    {1, 2, RowLayout::Merge4, Conversion::Merge1x2To4},
    {1, 3, RowLayout::Merge4, Conversion::Merge1x3To4},
    {1, 4, RowLayout::Merge4, Conversion::Merge1x4To4},
    {2, 1, RowLayout::Merge4, Conversion::Merge2x1To4},
    {2, 2, RowLayout::Merge4, Conversion::Merge2x2To4},
    {2, 3, RowLayout::Merge8, Conversion::Merge2x3To8},
    {2, 4, RowLayout::Merge8, Conversion::Merge2x4To8},
    {4, 2, RowLayout::Merge8, Conversion::Merge4x2To8},
    {16, 1, RowLayout::Words16, Conversion::Words16},
    {8, 3, RowLayout::Interleave3, Conversion::Interleave3},
    // 4 and 6 bits in 4 planes have the depth 24 too: their first three planes are interleaved.
    {4, 4, RowLayout::Interleave3, Conversion::Interleave3},
    {6, 4, RowLayout::Interleave3, Conversion::Interleave3},
};

constexpr uint16_t DepthOf(uint16_t product) {
    switch (product) {
        case 2:
        case 3:
            return 4;
        case 5:
        case 6:
        case 7:
            return 8;
        case 16:
            return 24;
        default:
            return product;
    }
}

constexpr uint8_t PlaneBitsOf(RowLayout layout, uint8_t bitsPerPlane, uint16_t bitsPerPixel) {
    switch (layout) {
        case RowLayout::InPlace:
            return static_cast<uint8_t>(bitsPerPixel);
        case RowLayout::Merge4:
        case RowLayout::Merge8:
            return bitsPerPlane;
        case RowLayout::Words16:
            return 16;
        case RowLayout::Interleave3:
        case RowLayout::Interleave4:
            return 8;
        default:
            return 0;
    }
}

using Table = std::array<std::array<LayoutEntry, 256>, kMostPlanes>;

constexpr Table MakeTable() {
    Table table{};
    for (uint32_t planes = 1; planes <= kMostPlanes; ++planes)
        for (uint32_t bits = 0; bits < 256; ++bits) {
            LayoutEntry& e = table[planes - 1][bits];
            e.bitsPerPixel = DepthOf(static_cast<uint16_t>(bits * planes));
            const bool deliverable = e.bitsPerPixel == 1 || e.bitsPerPixel == 4 ||
                                     e.bitsPerPixel == 8 || e.bitsPerPixel == 24;
            e.layout = deliverable ? RowLayout::Refused : RowLayout::NotDelivered;
            for (const Delivered& d : kDelivered)
                if (d.bitsPerPlane == bits && d.planes == planes) {
                    e.layout = d.layout;
                    e.conversion = d.conversion;
                }
            e.planeBits = PlaneBitsOf(e.layout, static_cast<uint8_t>(bits), e.bitsPerPixel);
            // A conversion buffer for every converted layout, and for rows of several planes
            // that are not delivered.
            e.packBuffer = e.layout != RowLayout::Refused && e.layout != RowLayout::InPlace &&
                           (e.layout != RowLayout::NotDelivered || planes > 1);
        }
    return table;
}

constexpr Table kTable = MakeTable();
constexpr LayoutEntry kRefused{};

// 4 planes of 8 bits, red, green, blue and alpha, for a host that asked for them: the depth of
// the table's entry, and its plane bytes, delivered as four bytes a pixel.
constexpr LayoutEntry kRgba{RowLayout::Interleave4, Conversion::Interleave4, 32,
                            PlaneBitsOf(RowLayout::Interleave4, 8, 32), true};
static_assert(kRgba.bitsPerPixel == kTable[3][8].bitsPerPixel);

static_assert(kTable[0][8].layout == RowLayout::InPlace && kTable[2][1].bitsPerPixel == 4 &&
              kTable[3][8].layout == RowLayout::NotDelivered && kTable[3][8].packBuffer &&
              kTable[0][3].layout == RowLayout::Refused &&
              kTable[1][8].layout == RowLayout::Refused);

uint32_t BytesForPixels(uint32_t width, uint32_t bits) {
    return (width * bits + 7) / 8;
}

}  // namespace

uint16_t DeliveredDepth(uint16_t product) {
    return DepthOf(product);
}

const LayoutEntry& LayoutFor(uint8_t bitsPerPlane, uint16_t planes) {
    if (planes == 0 || planes > kMostPlanes) return kRefused;
    return kTable[planes - 1][bitsPerPlane];
}

bool DeliversRgba(const PcxProc* proc) {
    constexpr uint8_t kRgbaVersion = 5;
    return (proc->extensions & ExtRgbaRows) != 0 && proc->version == kRgbaVersion &&
           proc->bitsPerPlane == 8 && proc->planes == 4;
}

const LayoutEntry& SectionLayout(const PcxProc* proc) {
    const bool rgba = proc->bitmapInfo.imageFlags == (ImageRgb24 | ImageAlpha) &&
                      proc->bitsPerPlane == 8 && proc->planes == 4;
    return rgba ? kRgba : LayoutFor(proc->bitsPerPlane, proc->planes);
}

bool SizeSection(const PcxProc* proc, SectionSizes* sizes) {
    const LayoutEntry& entry = SectionLayout(proc);
    if (entry.layout == RowLayout::Refused) return false;
    if (proc->bytesPerLine <= 0 || proc->width <= 0) return false;
    const uint32_t bytesPerLine = static_cast<uint32_t>(proc->bytesPerLine);
    const uint32_t width = static_cast<uint32_t>(proc->width);
    sizes->lineBytes = proc->planes * bytesPerLine;
    if (sizes->lineBytes >= kRowByteLimit) return false;
    if (BytesForPixels(width, entry.planeBits) > bytesPerLine) return false;
    sizes->packBytes = entry.packBuffer ? ((width * entry.bitsPerPixel) >> 3) + 1 : 0;
    return true;
}
