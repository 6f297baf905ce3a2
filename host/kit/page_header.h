// Where a page lies in its file and what its header says, read by the host from the bytes of
// the file, the way the filter's set-up reads them: numbers little-endian, and every byte past
// the end of the data read as 0xFF.
#pragma once

#include <cstdint>
#include <optional>

#include "host/kit/byte_source.h"
#include "host/kit/dcx_page_table.h"
#include "host/kit/file_type.h"

namespace pcxhost {

inline constexpr uint64_t kPcxHeaderSize = 128;
inline constexpr uint64_t kSnapshotHeaderSize = 18;
inline constexpr uint8_t kPcxIdentifierByte = 10;
inline constexpr uint8_t kSnapshotSignatureByte = 'S';

struct PageHeader {
    FileType type = FileType::Pcx;
    int index = 0;         // the page's section, from 0
    uint64_t start = 0;    // offset of the header in the file
    uint64_t end = 0;      // where the page's data end: the next page, or the end of the file
    uint64_t fileEnd = 0;  // the end of the file
    uint8_t signature[2] = {0, 0};  // identifier byte of a PCX header; "SS" of a Snapshot
    // PCX header fields (not in a Snapshot header).
    uint8_t version = 0;
    uint8_t encoding = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int16_t hRes = 0, vRes = 0;
    int16_t paletteInfo = 0;
    // In both headers.
    uint8_t bitsPerPlane = 0;
    uint16_t planes = 0;  // one byte in the file; 65535 when it lies past the end
    int16_t bytesPerLine = 0;
    int16_t width = 0;
    int16_t height = 0;

    bool raw() const { return type == FileType::Snapshot; }
    bool signatureValid() const;
    uint64_t dataStart() const { return start + (raw() ? kSnapshotHeaderSize : kPcxHeaderSize); }
    // Bytes of the file between the first row and the page's end.
    uint64_t dataBytes() const { return end > dataStart() ? end - dataStart() : 0; }
    // planes x bytesPerLine, the bytes of one row of all planes.
    int64_t rowBytes() const { return int64_t{planes} * bytesPerLine; }
};

// The header of page `index` (0 for a PCX or Snapshot file).
PageHeader ReadPageHeader(const ByteSource& source, FileType type, int index);

}  // namespace pcxhost
