// Section set-up from the file headers: the delivered depth, image kind and palette kind that
// the PCX and Snapshot ladders choose, the BitmapInfo the host receives, the two buffers, the
// DCX page table, and the headers that are refused outright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"

namespace {

using imagetest::Bytes;

struct LadderCase {
    const char* name;
    uint16_t fileId;
    int bitsPerPlane, planes, width, bytesPerLine;
    int version, paletteInfo;  // PCX only
    // expected
    int bitsPerPixel;
    int imageFlags;
    int paletteKind;
    uint32_t packBytes;  // size of the conversion buffer, 0 when there is none
};
void PrintTo(const LadderCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const LadderCase kLadderCases[] = {
    // name                      file        bpp/pl pl  width bpl  ver pi    bpp  flags         palette        pack
    {"Pcx8Bit",                  IdPcx,      8, 1,      640, 640,  5, 1,     8,   ImagePalette, PalTrailer256, 0},
    {"Pcx8Bit_Version3",         IdPcx,      8, 1,      640, 640,  3, 1,     8,   ImagePalette, PalDefault16,  0},
    {"Pcx8Bit_Grey",             IdPcx,      8, 1,      640, 640,  5, 2,     8,   ImageGrey,    PalNone,       0},
    {"Pcx8Bit_GreyBeforeVersion",IdPcx,      8, 1,      640, 640,  3, 2,     8,   ImageGrey,    PalNone,       0},
    {"Pcx7Bit_EightInPlace",     IdPcx,      7, 1,      2,   2,    5, 1,     8,   ImagePalette, PalTrailer256, 0},
    {"Pcx1Bit_OneBitBeforeGrey", IdPcx,      1, 1,      16,  2,    5, 2,     1,   ImageOneBit,  PalNone,       0},
    {"Pcx1x3_Eight",             IdPcx,      1, 3,      16,  2,    5, 1,     4,   ImagePalette, PalEight,      9},
    {"Pcx1x3_EightAnyVersion",   IdPcx,      1, 3,      16,  2,    3, 1,     4,   ImagePalette, PalEight,      9},
    {"Pcx1x3_GreyBeforeEight",   IdPcx,      1, 3,      16,  2,    5, 2,     4,   ImageGrey,    PalNone,       9},
    {"Pcx1x4_Header16",          IdPcx,      1, 4,      640, 80,   5, 1,     4,   ImagePalette, PalHeader16,   321},
    {"Pcx1x4_Version3",          IdPcx,      1, 4,      640, 80,   3, 1,     4,   ImagePalette, PalDefault16,  321},
    {"Pcx1x2",                   IdPcx,      1, 2,      8,   2,    5, 1,     4,   ImagePalette, PalHeader16,   5},
    {"Pcx2x1_Width3",            IdPcx,      2, 1,      3,   2,    5, 1,     4,   ImagePalette, PalHeader16,   2},
    {"Pcx4x1_InPlace",           IdPcx,      4, 1,      3,   2,    5, 1,     4,   ImagePalette, PalHeader16,   0},
    {"Pcx4x1_Grey",              IdPcx,      4, 1,      3,   2,    5, 2,     4,   ImageGrey,    PalNone,       0},
    {"Pcx4x2_EightMerged",       IdPcx,      4, 2,      3,   2,    5, 1,     8,   ImagePalette, PalTrailer256, 4},
    {"Pcx2x4_EightMerged",       IdPcx,      2, 4,      3,   2,    5, 1,     8,   ImagePalette, PalTrailer256, 4},
    {"Pcx8x3_Width5",            IdPcx,      8, 3,      5,   6,    5, 1,     24,  ImageRgb24,   PalNone,       16},
    {"Pcx8x3_RgbBeforeGrey",     IdPcx,      8, 3,      5,   6,    5, 2,     24,  ImageRgb24,   PalNone,       16},
    {"Pcx16x1_Words",            IdPcx,      16, 1,     5,   10,   5, 1,     24,  ImageRgb24,   PalNone,       16},
    {"Pcx8x4_ThirtyTwo",         IdPcx,      8, 4,      5,   6,    5, 1,     32,  ImagePalette, PalHeader16,   21},
    {"Pcx8x4_ThirtyTwoVersion3", IdPcx,      8, 4,      5,   6,    3, 1,     32,  ImagePalette, PalDefault16,  21},
    {"Pcx4x3_Twelve",            IdPcx,      4, 3,      3,   2,    5, 1,     12,  ImagePalette, PalHeader16,   5},
    {"Snapshot8x1",              IdSnapshot, 8, 1,      5,   6,    0, 0,     8,   ImagePalette, PalDefault256, 0},
    {"Snapshot4x2",              IdSnapshot, 4, 2,      2,   1,    0, 0,     8,   ImagePalette, PalDefault256, 3},
    {"Snapshot1x4",              IdSnapshot, 1, 4,      8,   1,    0, 0,     4,   ImagePalette, PalDefault16,  5},
    {"Snapshot1x3",              IdSnapshot, 1, 3,      8,   1,    0, 0,     4,   ImagePalette, PalEight,      5},
    {"Snapshot4x1_NoPalette",    IdSnapshot, 4, 1,      3,   2,    0, 0,     4,   ImagePalette, PalNone,       0},
    {"Snapshot2x1_NoPalette",    IdSnapshot, 2, 1,      3,   1,    0, 0,     4,   ImagePalette, PalNone,       2},
    {"Snapshot1x1",              IdSnapshot, 1, 1,      8,   1,    0, 0,     1,   ImageOneBit,  PalNone,       0},
    {"Snapshot8x3",              IdSnapshot, 8, 3,      5,   5,    0, 0,     24,  ImageRgb24,   PalNone,       16},
};
// clang-format on

class SectionLadder : public testing::TestWithParam<LadderCase> {};

TEST_P(SectionLadder, DepthKindPaletteAndBuffers) {
    const LadderCase& c = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = c.bitsPerPlane;
    h.planes = c.planes;
    h.width = c.width;
    h.height = 7;
    h.bytesPerLine = c.bytesPerLine;
    h.version = c.version;
    h.paletteInfo = c.paletteInfo;
    const bool snapshot = c.fileId == IdSnapshot;
    kit::Session s(snapshot ? imagetest::SnapshotFile(h) : imagetest::PcxFile(h));
    ASSERT_EQ(s.Open(c.fileId), 0);
    testheap::Guard heap;
    ASSERT_EQ(s.Section(), 0);

    // A raster section, described by the record's own BitmapInfo.
    ASSERT_GE(s.recorder().calls.size(), 2u);
    EXPECT_EQ(s.recorder().calls[0].kind, kit::Out::SectionKind);
    EXPECT_EQ(s.recorder().calls[0].args[0], 4);
    EXPECT_EQ(s.recorder().calls[1].kind, kit::Out::BitmapInfo);
    EXPECT_EQ(s.recorder().calls[1].address, &s.proc()->bitmapInfo);
    ASSERT_TRUE(s.recorder().LastBitmapInfo().has_value());
    const BitmapInfo info = *s.recorder().LastBitmapInfo();
    EXPECT_EQ(info.size, 20);
    EXPECT_EQ(info.imageFlags, c.imageFlags);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(info.bandWidth, c.width);
    EXPECT_EQ(info.bandRows, 1);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.hostWord14, 1);
    EXPECT_EQ(info.hostWord16, 0);
    EXPECT_EQ(info.hostWord18, 0);

    const PcxProc* proc = s.proc();
    EXPECT_EQ(proc->paletteKind, c.paletteKind);
    EXPECT_EQ(proc->rawData, snapshot ? 1 : 0);
    // lineBuf holds exactly one row of all planes; the plane pointers divide it.
    const uint32_t lineBytes = static_cast<uint32_t>(c.planes * c.bytesPerLine);
    std::vector<std::size_t> sizes = {lineBytes};
    if (c.packBytes != 0) sizes.push_back(c.packBytes);
    EXPECT_EQ(testheap::Sizes(), sizes);
    ASSERT_NE(proc->lineBuf, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(proc->plane[i], i < c.planes ? proc->lineBuf + i * c.bytesPerLine : nullptr)
            << "plane " << i;
    if (c.packBytes == 0) {
        EXPECT_EQ(proc->packBuf, nullptr);
    } else {
        EXPECT_NE(proc->packBuf, nullptr);
        EXPECT_EQ(proc->outBuf, proc->packBuf);
    }
    // The stream stands at the first scanline, whatever the palette step read.
    EXPECT_EQ(s.Save().savePos, snapshot ? fixture::kSnapshotHeaderSize : fixture::kPcxHeaderSize);
    s.Close();
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SectionLadder, testing::ValuesIn(kLadderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's origin need not be 0: width and height are xMax - xMin + 1 and yMax - yMin + 1.
TEST(SectionSetup, WindowOffsetFromOrigin) {
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.width = 447;
    h.height = 144;
    h.xMin = 1;
    h.yMin = 1;
    kit::Session s(imagetest::PcxFile(h));
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.recorder().LastBitmapInfo()->width, 447);
    EXPECT_EQ(s.recorder().LastBitmapInfo()->height, 144);
}

// ---- DCX page table ---------------------------------------------------------------------------

Bytes OneBitPage(int width, int height, uint8_t fill) {
    const std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, fill & 1);
    return fixture::EncodePcx(fixture::FromPixels(width, height, 1, 1, pixels));
}

// A table of A, B, 0: section 0 runs from A to B and makes a second section known; section 1
// runs from B to the end of the file; coming back to section 0 leaves the count at 2.
TEST(SectionSetupDcx, PageTableOfTwoEntries) {
    const Bytes page0 = OneBitPage(8, 1, 0), page1 = OneBitPage(16, 1, 1);
    const Bytes file = fixture::EncodeDcx({page0, page1});
    const uint32_t a = 16, b = a + static_cast<uint32_t>(page0.size());
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdDcx), 0);
    EXPECT_EQ(s.proc()->sectionCount, 1);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.proc()->pageStart, a);
    EXPECT_EQ(s.proc()->pageEnd, b);
    EXPECT_EQ(s.proc()->sectionCount, 2);
    EXPECT_EQ(s.Save().savePos, a + fixture::kPcxHeaderSize);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.LastBreak(), BreakSectionEnd);

    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.proc()->pageStart, b);
    EXPECT_EQ(s.proc()->pageEnd, 0u);
    EXPECT_EQ(s.proc()->sectionCount, 2);
    EXPECT_EQ(s.recorder().LastBitmapInfo()->width, 16);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.LastBreak(), BreakFileEnd);

    ASSERT_EQ(s.Restore(SaveBlock{a + static_cast<uint32_t>(fixture::kPcxHeaderSize), 0, 0}), 0);
    EXPECT_EQ(s.proc()->pageStart, a);
    EXPECT_EQ(s.proc()->pageEnd, b);
    EXPECT_EQ(s.proc()->sectionCount, 2);
    s.recorder().Clear();
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.recorder().Breaks(), (std::vector<intptr_t>{BreakSectionEnd}));
}

// ---- Headers refused before anything is allocated ----------------------------------------

struct RefusedCase {
    const char* name;
    uint16_t fileId;
    Bytes file;
    uint32_t positionAfter;  // where set-up left the stream: how far it read before it gave up
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes ValidPcx() {
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.width = 8;
    return imagetest::PcxFile(h, {0x00, 0x00});
}

Bytes WithFirstBytes(Bytes file, std::initializer_list<uint8_t> first) {
    std::size_t i = 0;
    for (uint8_t b : first) file[i++] = b;
    return file;
}

std::vector<RefusedCase> RefusedCases() {
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.width = 8;
    const Bytes snapshot = imagetest::SnapshotFile(h, {0x00});
    Bytes dcxFirstEntryZero;
    fixture::PutLe32(dcxFirstEntryZero, 0, fixture::kDcxMagic);
    fixture::PutLe32(dcxFirstEntryZero, 4, 0);
    const Bytes page = ValidPcx();
    dcxFirstEntryZero.insert(dcxFirstEntryZero.end(), page.begin(), page.end());
    return {
        {"PcxIdentifierNot10", IdPcx, WithFirstBytes(ValidPcx(), {11}), 1},
        {"PcxEmptyFile", IdPcx, {}, 1},
        // With a first entry of 0 the page starts at the file's first byte, the DCX number's.
        {"DcxFirstEntryZero", IdDcx, dcxFirstEntryZero, 1},
        {"SnapshotSecondSignatureByte", IdSnapshot, WithFirstBytes(snapshot, {83, 84}), 2},
        {"SnapshotFirstSignatureByte", IdSnapshot, WithFirstBytes(snapshot, {84, 83}), 1},
        {"PcxFileAsSnapshot", IdSnapshot, ValidPcx(), 1},
        {"UnknownFileId", 1234, ValidPcx(), 0},
        // Cut before the plane count, the header reads 65535 planes past the end of the data:
        // more than a section can have. Set-up has read the whole header by then.
        {"PcxHeaderCutBeforePlanes", IdPcx, fixture::Truncate(ValidPcx(), 40), 128},
    };
}

class SectionRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(SectionRefused, NothingAnnouncedNothingHeld) {
    const RefusedCase& c = GetParam();
    kit::Session s(c.file);
    ASSERT_EQ(s.Open(c.fileId), 0);
    testheap::Guard heap;
    EXPECT_EQ(s.Section(), -1);
    EXPECT_TRUE(s.recorder().calls.empty());
    EXPECT_EQ(s.proc()->lineBuf, nullptr);
    EXPECT_EQ(s.proc()->packBuf, nullptr);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
    EXPECT_EQ(s.Save().savePos, c.positionAfter);
    if (c.positionAfter == 0) {
        EXPECT_EQ(s.file().Count(kit::HostOp::Read), 0);
    }
    EXPECT_EQ(s.Read(), -1);
    EXPECT_TRUE(s.recorder().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SectionRefused, testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
