#include "host/kit/header_reason.h"

#include <cstdint>

#include "host/kit/failure_reasons.h"

namespace pcxhost {
namespace {

constexpr int kMostPlanes = 4;          // the filter keeps four plane pointers
constexpr int64_t kRowLimit = 1 << 15;  // positions within a row are 16-bit counts

std::string Bits(int bits) {
    return std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}

std::string Planes(int planes) {
    return std::to_string(planes) + (planes == 1 ? " plane" : " planes");
}

bool Mergeable(int bitsPerPlane) {
    return bitsPerPlane == 1 || bitsPerPlane == 2 || bitsPerPlane == 4 || bitsPerPlane == 8;
}

// The same rules as the filter's set-up, in the same order, so that the first one broken is
// the one named.
std::optional<std::string> GeometryFault(const PageHeader& h, bool rgbaRows) {
    const int planes = h.planes;
    if (planes == 0) return "planes 0: at least 1";
    if (planes > kMostPlanes) return "planes " + std::to_string(planes) + ": at most 4";
    if (h.bytesPerLine <= 0)
        return "bytes per line " + std::to_string(h.bytesPerLine) + ": at least 1";
    if (h.width <= 0) {
        std::string reason = "width " + std::to_string(h.width);
        if (!h.raw())
            reason += " (columns " + std::to_string(h.xMin) + " to " + std::to_string(h.xMax) + ")";
        return reason + ": at least 1";
    }
    if (h.rowBytes() >= kRowLimit)
        return "a row of " + Planes(planes) + " of " + std::to_string(h.bytesPerLine) +
               " bytes is " + std::to_string(h.rowBytes()) + " bytes: at most " +
               std::to_string(kRowLimit - 1);

    const int bpp = h.deliveredBits();
    int bitsRead = 0;  // bits of each plane that one pixel's delivery reads
    switch (bpp) {
        case 1:
            bitsRead = 1;
            break;
        case 4:
        case 8:
            if (planes == 1 && (bpp == 8 || h.bitsPerPlane == 4)) {
                bitsRead = bpp;
                break;
            }
            if (!Mergeable(h.bitsPerPlane))
                return Planes(planes) + " of " + Bits(h.bitsPerPlane) +
                       ": planes are merged only at 1, 2, 4 or 8 bits";
            bitsRead = h.bitsPerPlane;
            break;
        case 24:
            if (planes == 1 && h.bitsPerPlane == 16) {
                bitsRead = 16;
                break;
            }
            if (planes < 3)
                return Planes(planes) + " of " + Bits(h.bitsPerPlane) +
                       ": 24-bit pixels need one plane of 16 bits or three planes";
            bitsRead = 8;
            break;
        case 32:
            // RGBA rows, to a host that asked for them: a byte of each of the four planes.
            if (!rgbaRows || h.raw() || h.version != 5 || h.bitsPerPlane != 8) return std::nullopt;
            bitsRead = 8;
            break;
        default:
            return std::nullopt;  // read but not delivered: nothing to fall short of
    }
    const int64_t needed = (int64_t{h.width} * bitsRead + 7) / 8;
    if (needed > h.bytesPerLine)
        return "bytes per line " + std::to_string(h.bytesPerLine) + " is too short for " +
               std::to_string(h.width) + " pixels of " + Bits(bitsRead);
    return std::nullopt;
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
