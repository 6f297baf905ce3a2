#include "host/kit/header_reason.h"

#include <cstdint>

#include "host/kit/failure_reasons.h"
#include "pcx/row_layouts.h"

namespace pcxhost {
namespace {

std::string Bits(int bits) {
    return std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}

std::string Planes(int planes) {
    return std::to_string(planes) + (planes == 1 ? " plane" : " planes");
}

// The fields as the filter's set-up reads them into its record, for an instance granted RGBA
// rows or not, with the kind it announces for RGBA rows.
PcxProc SetUpRecord(const PageHeader& h, bool rgbaRows) {
    PcxProc proc{};
    proc.version = h.version;
    proc.bitsPerPlane = h.bitsPerPlane;
    proc.planes = h.planes;
    proc.bytesPerLine = h.bytesPerLine;
    proc.width = h.width;
    proc.extensions = rgbaRows ? ExtRgbaRows : 0;
    if (!h.raw() && DeliversRgba(&proc)) proc.bitmapInfo.imageFlags = ImageRgb24 | ImageAlpha;
    return proc;
}

// The field that makes the set-up refuse the geometry, in the words a person reads. Nothing
// when the set-up accepts it, asked of the filter's own table of row layouts.
std::optional<std::string> GeometryFault(const PageHeader& h, bool rgbaRows) {
    const PcxProc proc = SetUpRecord(h, rgbaRows);
    SectionSizes sizes;
    if (SizeSection(&proc, &sizes)) return std::nullopt;
    const int planes = h.planes;
    if (planes == 0) return "planes 0: at least 1";
    if (planes > int{kMostPlanes})
        return "planes " + std::to_string(planes) + ": at most " + std::to_string(kMostPlanes);
    if (h.bytesPerLine <= 0)
        return "bytes per line " + std::to_string(h.bytesPerLine) + ": at least 1";
    if (h.width <= 0) {
        std::string reason = "width " + std::to_string(h.width);
        if (!h.raw())
            reason += " (columns " + std::to_string(h.xMin) + " to " + std::to_string(h.xMax) + ")";
        return reason + ": at least 1";
    }
    if (h.rowBytes() >= int64_t{kRowByteLimit})
        return "a row of " + Planes(planes) + " of " + std::to_string(h.bytesPerLine) +
               " bytes is " + std::to_string(h.rowBytes()) + " bytes: at most " +
               std::to_string(kRowByteLimit - 1);
    const LayoutEntry& layout = SectionLayout(&proc);
    if (layout.layout == RowLayout::Refused) {
        if (layout.bitsPerPixel == 24)
            return Planes(planes) + " of " + Bits(h.bitsPerPlane) +
                   ": 24-bit pixels need one plane of 16 bits or three planes";
        return Planes(planes) + " of " + Bits(h.bitsPerPlane) +
               ": planes are merged only at 1, 2, 4 or 8 bits";
    }
    const int64_t needed = (int64_t{h.width} * layout.planeBits + 7) / 8;
    if (needed > h.bytesPerLine)
        return "bytes per line " + std::to_string(h.bytesPerLine) + " is too short for " +
               std::to_string(h.width) + " pixels of " + Bits(layout.planeBits);
    return std::nullopt;  // no field explains it: the caller says the header is invalid
}

}  // namespace

std::optional<std::string> HeaderFault(const PageHeader& h, bool rgbaRows) {
    if (!h.signatureValid()) {
        if (h.raw())
            return "signature " + std::to_string(h.signature[0]) + " " +
                   std::to_string(h.signature[1]) + ": a Snapshot header starts with \"SS\"";
        return "identifier byte " + std::to_string(h.signature[0]) +
               ": a PCX header starts with 10";
    }
    return GeometryFault(h, rgbaRows);
}

std::string RefusedHeaderReason(const ByteSource& source, FileType type, int index, bool rgbaRows) {
    if (type == FileType::Dcx) {
        uint32_t start = DcxTableEntry(source, index);
        if (start == 0) return "the page table lists no page";
        if (start >= source.size)
            return "the page starts at byte " + std::to_string(start) +
                   ", past the end of the file (" + std::to_string(source.size) + " bytes)";
    }
    const PageHeader header = ReadPageHeader(source, type, index);
    std::optional<std::string> fault = HeaderFault(header, rgbaRows);
    if (!fault) return std::string(kHeaderRefused);
    // Past the end of the file every byte reads as 0xFF: the field named may never have been
    // written.
    const uint64_t size = header.raw() ? kSnapshotHeaderSize : kPcxHeaderSize;
    if (source.size < header.start + size)
        return "the header is cut short, " + std::to_string(source.size - header.start) +
               " of its " + std::to_string(size) + " bytes in the file: " + *fault;
    return *fault;
}

}  // namespace pcxhost
