// The layouts that hosts rely on: sizes, offsets and field order of the records exchanged with
// the host. These are fixed by the binary interface, so they are checked when this file compiles.
#include <cstddef>
#include <type_traits>

#include "pcxfilter.h"

namespace {

// SaveBlock: the first 8 bytes of the instance record, copied out as they lie.
static_assert(sizeof(SaveBlock) == 8);
static_assert(offsetof(SaveBlock, savePos) == 0);
static_assert(offsetof(SaveBlock, row) == 4);
static_assert(offsetof(SaveBlock, section) == 6);
static_assert(offsetof(PcxProc, savePos) == offsetof(SaveBlock, savePos));
static_assert(offsetof(PcxProc, row) == offsetof(SaveBlock, row));
static_assert(offsetof(PcxProc, section) == offsetof(SaveBlock, section));

// BitmapInfo: ten 16-bit words.
static_assert(sizeof(BitmapInfo) == 20);
static_assert(offsetof(BitmapInfo, size) == 0);
static_assert(offsetof(BitmapInfo, imageFlags) == 2);
static_assert(offsetof(BitmapInfo, width) == 4);
static_assert(offsetof(BitmapInfo, height) == 6);
static_assert(offsetof(BitmapInfo, bandWidth) == 8);
static_assert(offsetof(BitmapInfo, bandRows) == 10);
static_assert(offsetof(BitmapInfo, bitsPerPixel) == 12);
static_assert(offsetof(BitmapInfo, hostWord14) == 14);
static_assert(offsetof(BitmapInfo, hostWord16) == 16);
static_assert(offsetof(BitmapInfo, hostWord18) == 18);

// The file-type table: ten entries of 44 bytes.
static_assert(sizeof(VwPcxIdEntry) == 44);
static_assert(offsetof(VwPcxIdEntry, id) == 0);
static_assert(offsetof(VwPcxIdEntry, flag) == 2);
static_assert(offsetof(VwPcxIdEntry, name) == 3);
static_assert(sizeof(VwPcxId) == 440);

// OpenInfo: two words, then the name.
static_assert(offsetof(OpenInfo, kind) == 0);
static_assert(offsetof(OpenInfo, revision) == 2);
static_assert(offsetof(OpenInfo, name) == 4);
static_assert(sizeof(OpenInfo::name) == 41);

// The host file object: seven pointer-sized slots, in order.
static_assert(sizeof(BlockFile) == 7 * sizeof(void*));
static_assert(offsetof(BlockFile, close) == 0 * sizeof(void*));
static_assert(offsetof(BlockFile, read) == 1 * sizeof(void*));
static_assert(offsetof(BlockFile, slot2) == 2 * sizeof(void*));
static_assert(offsetof(BlockFile, seek) == 3 * sizeof(void*));
static_assert(offsetof(BlockFile, tell) == 4 * sizeof(void*));
static_assert(offsetof(BlockFile, slot5) == 5 * sizeof(void*));
static_assert(offsetof(BlockFile, open) == 6 * sizeof(void*));

// RelativeOpenSpec: a native pointer, then the 256-byte name.
static_assert(offsetof(RelativeOpenSpec, base) == 0);
static_assert(offsetof(RelativeOpenSpec, name) == 8);
static_assert(sizeof(RelativeOpenSpec::name) == 256);

// CharHandle: fields in their order, a 2048-byte buffer.
static_assert(offsetof(CharHandle, left) < offsetof(CharHandle, count));
static_assert(offsetof(CharHandle, count) < offsetof(CharHandle, base));
static_assert(offsetof(CharHandle, base) < offsetof(CharHandle, buffer));
static_assert(offsetof(CharHandle, buffer) + 2048 <= offsetof(CharHandle, next));
static_assert(offsetof(CharHandle, next) < offsetof(CharHandle, block));
static_assert(sizeof(CharHandle::buffer) == 2048);
static_assert(std::is_same_v<decltype(CharHandle::left), int16_t>);
static_assert(std::is_same_v<decltype(CharHandle::count), uint32_t>);
static_assert(std::is_same_v<decltype(CharHandle::base), uint32_t>);

// PcxProc: fields in their order, with their widths.
#define PCX_BEFORE(a, b) \
    static_assert(offsetof(PcxProc, a) < offsetof(PcxProc, b), #a " before " #b)
PCX_BEFORE(savePos, row);
PCX_BEFORE(row, section);
PCX_BEFORE(section, loadedSection);
PCX_BEFORE(loadedSection, sectionCount);
PCX_BEFORE(sectionCount, fileId);
PCX_BEFORE(fileId, pageStart);
PCX_BEFORE(pageStart, pageEnd);
PCX_BEFORE(pageEnd, version);
PCX_BEFORE(version, encoding);
PCX_BEFORE(encoding, bitsPerPlane);
PCX_BEFORE(bitsPerPlane, xMin);
PCX_BEFORE(xMin, yMin);
PCX_BEFORE(yMin, xMax);
PCX_BEFORE(xMax, yMax);
PCX_BEFORE(yMax, hRes);
PCX_BEFORE(hRes, vRes);
PCX_BEFORE(vRes, planes);
PCX_BEFORE(planes, bytesPerLine);
PCX_BEFORE(bytesPerLine, paletteInfo);
PCX_BEFORE(paletteInfo, width);
PCX_BEFORE(width, height);
PCX_BEFORE(height, paletteKind);
PCX_BEFORE(paletteKind, file);
PCX_BEFORE(file, busy);
PCX_BEFORE(busy, lineBuf);
PCX_BEFORE(lineBuf, packBuf);
PCX_BEFORE(packBuf, plane);
PCX_BEFORE(plane, outBuf);
PCX_BEFORE(outBuf, bitmapInfo);
PCX_BEFORE(bitmapInfo, rawData);
PCX_BEFORE(rawData, soRoutines);
PCX_BEFORE(soRoutines, user1);
PCX_BEFORE(user1, user2);
PCX_BEFORE(user2, extensions);  // beyond the specified record, at its end
#undef PCX_BEFORE

static_assert(std::is_same_v<decltype(PcxProc::savePos), uint32_t>);
static_assert(std::is_same_v<decltype(PcxProc::row), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::section), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::loadedSection), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::sectionCount), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::bytesPerLine), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::width), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::height), int16_t>);
static_assert(std::is_same_v<decltype(PcxProc::user1), uint32_t>);
static_assert(std::is_same_v<decltype(PcxProc::user2), uint32_t>);
static_assert(std::is_same_v<decltype(PcxProc::extensions), uint32_t>);
static_assert(sizeof(PcxProc::plane) / sizeof(PcxProc::plane[0]) == 4);
static_assert(sizeof(PcxProc::soRoutines) / sizeof(PcxProc::soRoutines[0]) == 65);

// The routine table: room for 19 slots.
static_assert(RtnTableSize == 19 && RtnDoSpecial == 18);

}  // namespace
