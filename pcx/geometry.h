// How a section's rows are delivered, and the one check that keeps every row inside its
// buffers. Both are derived from the header fields in the record, never stored.
#pragma once

#include <cstdint>

#include "pcxfilter.h"

enum class RowLayout : uint8_t {
    NotDelivered,  // a depth other than 1, 4, 8 and 24: rows are read, nothing is passed on
    InPlace,       // plane 0 as it lies in lineBuf
    Merge4,        // planes merged into 4-bit pixels
    Merge8,        // planes merged into 8-bit pixels
    Words16,       // one plane of 16-bit words expanded to three bytes a pixel
    Interleave3,   // planes 0, 1 and 2 interleaved into three bytes a pixel
};

RowLayout LayoutOf(const PcxProc* proc);

// lineBuf holds this many bytes past a row of all planes: decoding stores whole words and chunks,
// and those that pass the row's end land here.
constexpr uint32_t kLineSlack = 64;

struct SectionGeometry {
    uint32_t lineBytes;  // planes * bytesPerLine
    uint32_t packBytes;  // size of the conversion buffer, 0 when none is needed
};

// True when every byte that loading and converting a row reads or writes lies inside
// lineBuf and the conversion buffer, and a row handed over in place holds the bytes the host
// reads. Sizes are worked out in 32 bits.
bool CheckSectionGeometry(const PcxProc* proc, SectionGeometry* geometry);
