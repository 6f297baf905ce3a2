// The one table of row layouts: for each number of bits per plane and of planes, how a row is
// delivered, which plane bytes its delivery reads, what it writes and which conversion does it.
// Set-up takes the bound and the buffer sizes from it, DeliverRow the conversion.
#pragma once

#include <cstdint>

#include "pcx/kernels/kernels.h"
#include "pcxfilter.h"

// A section has 1 to kMostPlanes planes (the record keeps that many plane pointers), and a row
// of all of them stays below kRowByteLimit bytes (positions within a row are 16-bit counts).
inline constexpr uint32_t kMostPlanes = 4;
inline constexpr uint32_t kRowByteLimit = 1u << 15;

enum class RowLayout : uint8_t {
    Refused,       // decoding or conversion would leave the buffers: set-up answers -1
    NotDelivered,  // a depth other than 1, 4, 8 and 24: rows are read, nothing is passed on
    InPlace,       // plane 0 as it lies in lineBuf
    Merge4,        // planes merged into 4-bit pixels
    Merge8,        // planes merged into 8-bit pixels
    Words16,       // one plane of 16-bit words expanded to three bytes a pixel
    Interleave3,   // planes 0, 1 and 2 interleaved into three bytes a pixel
    Interleave4,   // planes 0 to 3 interleaved into four bytes a pixel: RGBA rows, when asked
};

struct LayoutEntry {
    RowLayout layout = RowLayout::Refused;
    Conversion conversion = Conversion::None;
    uint16_t bitsPerPixel = 0;  // the delivered depth
    // Bits a pixel takes in each plane that delivery reads: of every plane, the bytes of
    // `width` pixels at this many bits are read (0: none).
    uint8_t planeBits = 0;
    bool packBuffer = false;  // set-up allocates the conversion buffer
};

// The delivered depth of `bitsPerPlane` bits in `planes` planes; their product is taken to
// 16 bits.
uint16_t DeliveredDepth(uint16_t product);

// The entry for a section; planes 0 or above 4 are Refused.
const LayoutEntry& LayoutFor(uint8_t bitsPerPlane, uint16_t planes);

// Whether the host asked for RGBA rows (the record's extensions) and the header has them: 4 planes
// of 8 bits in a version 5 PCX header, as the writers of such files store red, green, blue and
// alpha.
bool DeliversRgba(const PcxProc* proc);

// The entry of the section that set-up described in the record: LayoutFor its planes, or the
// RGBA layout when set-up announced the alpha.
const LayoutEntry& SectionLayout(const PcxProc* proc);

struct SectionSizes {
    uint32_t lineBytes;  // planes * bytesPerLine
    uint32_t packBytes;  // size of the conversion buffer, 0 when none is needed
};

// True when every byte that loading and converting a row reads or writes lies inside lineBuf
// and the conversion buffer, and a row handed over in place holds the bytes the host reads.
// Sizes are worked out in 32 bits.
bool SizeSection(const PcxProc* proc, SectionSizes* sizes);
