/*
 * Decodes the header of one page into a PageHeader without rejecting anything: a damaged or
 * cut-off header comes back with whatever its bytes give, and signatureValid is a separate
 * question for the caller. ReadPageHeader first settles where the page starts and ends, from the
 * page table for a DCX file, then reads either the Snapshot layout at offset 0 or the PCX layout
 * at the page's start.
 */
#include "host/kit/page_header.h"

#include <array>

namespace pcxhost {
namespace {

constexpr uint64_t kPcxPlanesOffset = 65;

// Bytes at `offset`, those past the end of the data as 0xFF.
template <std::size_t N>
std::array<uint8_t, N> BytesAt(const ByteSource& source, uint64_t offset) {
    std::array<uint8_t, N> bytes;
    // Must come before the peek, so that bytes it does not supply keep this value; a word of two
    // such bytes is -1.
    bytes.fill(0xFF);
    source.peek(bytes.data(), N, offset);
    return bytes;
}

int16_t Word(const uint8_t* at) {
    return static_cast<int16_t>(at[0] | at[1] << 8);
}

}  // namespace

bool PageHeader::signatureValid() const {
    if (raw())
        return signature[0] == kSnapshotSignatureByte && signature[1] == kSnapshotSignatureByte;
    return signature[0] == kPcxIdentifierByte;
}

PageHeader ReadPageHeader(const ByteSource& source, FileType type, int index) {
    PageHeader header;
    header.type = type;
    header.index = index;
    header.end = header.fileEnd = source.size;
    if (type == FileType::Dcx) {
        header.start = DcxTableEntry(source, index);
        // A page ends where the next begins, when that lies after it inside the file.
        uint32_t next = DcxTableEntry(source, index + 1);
        // With a start of 1000 in a file of 5000 bytes, a next entry of 3000 ends the page there;
        // 0, 800 or 5000 leaves the end at 5000.
        if (next > header.start && next < source.size) header.end = next;
    }
    if (type == FileType::Snapshot) {
        auto bytes = BytesAt<kSnapshotHeaderSize>(source, 0);
        header.signature[0] = bytes[0];
        header.signature[1] = bytes[1];
        header.width = Word(&bytes[2]);
        header.height = Word(&bytes[4]);
        header.bytesPerLine = Word(&bytes[6]);
        header.bitsPerPlane = bytes[8];
        header.planes = bytes[9];
        return header;
    }
    auto bytes = BytesAt<kPcxHeaderSize>(source, header.start);
    header.signature[0] = bytes[0];
    header.version = bytes[1];
    header.encoding = bytes[2];
    header.bitsPerPlane = bytes[3];
    header.xMin = Word(&bytes[4]);
    header.yMin = Word(&bytes[6]);
    header.xMax = Word(&bytes[8]);
    header.yMax = Word(&bytes[10]);
    header.hRes = Word(&bytes[12]);
    header.vRes = Word(&bytes[14]);
    // A byte past the end reads as -1, which the 16-bit planes field keeps as 65535.
    const bool planesInFile = header.start + kPcxPlanesOffset < source.size;
    // The size test tells a stored 0xFF, which gives 255, from the same filler value for a missing
    // byte.
    header.planes = planesInFile ? bytes[kPcxPlanesOffset] : 0xFFFF;
    header.bytesPerLine = Word(&bytes[66]);
    header.paletteInfo = Word(&bytes[68]);
    // Both window edges are inside the page: 0 to 639 is 640 wide. The cast wraps at 16 bits, so 0
    // to 32767 gives -32768.
    header.width = static_cast<int16_t>(header.xMax - header.xMin + 1);
    header.height = static_cast<int16_t>(header.yMax - header.yMin + 1);
    return header;
}

}  // namespace pcxhost
