// Set-up accepts a section only when every byte that decoding and converting its rows touch lies
// inside the two row buffers, and a row handed over in place holds the bytes the host reads.
// Refused sections announce nothing, deliver nothing and hold no memory; so do sections whose
// buffers the heap cannot supply. Headers at the edge of the rule are decoded in full, which
// the sanitizer build checks byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"

namespace {

using imagetest::Bytes;

struct BoundsCase {
    const char* name;
    uint16_t fileId;
    int bitsPerPlane, planes;
    int xMin, xMax;
    int bytesPerLine;         // written as it stands, 0 and negative values included
    uint32_t extensions = 0;  // asked for by the host
};
void PrintTo(const BoundsCase& c, std::ostream* out) {
    *out << c.name;
}

kit::DriverOptions OptionsOf(const BoundsCase& c) {
    kit::DriverOptions options;
    options.extensions = c.extensions;
    return options;
}

Bytes FileOf(const BoundsCase& c, int height = 2) {
    imagetest::Header h;
    h.bitsPerPlane = c.bitsPerPlane;
    h.planes = c.planes;
    h.xMin = c.xMin;
    h.width = c.xMax - c.xMin + 1;
    h.height = height;
    h.bytesPerLine = 2;  // replaced below
    const Bytes rows(64, 0x00);
    Bytes file =
        c.fileId == IdSnapshot ? imagetest::SnapshotFile(h, rows) : imagetest::PcxFile(h, rows);
    if (c.fileId == IdSnapshot) {
        fixture::PutLe16(file, 2, static_cast<uint16_t>(c.xMax - c.xMin + 1));
        fixture::PutLe16(file, 6, static_cast<uint16_t>(c.bytesPerLine));
    } else {
        fixture::PutLe16(file, 8, static_cast<uint16_t>(c.xMax));
        fixture::PutLe16(file, 66, static_cast<uint16_t>(c.bytesPerLine));
    }
    return file;
}

// clang-format off
const BoundsCase kRefused[] = {
    // name                           file        bits pl  xMin xMax   bpl
    {"NoPlanes",                      IdPcx,      8,  0,   0,   3,     4},
    {"FivePlanes",                    IdPcx,      1,  5,   0,   7,     2},
    {"BytesPerLineZero",              IdPcx,      8,  1,   0,   3,     0},
    {"BytesPerLineNegative",          IdPcx,      8,  1,   0,   3,     -2},
    {"WidthZero",                     IdPcx,      8,  1,   5,   4,     4},
    {"XMaxBelowXMin",                 IdPcx,      8,  1,   10,  2,     4},
    {"RowOf2To15Bytes_TwoPlanes",     IdPcx,      1,  2,   0,   7,     16384},
    {"RowOf2To15Bytes_FourPlanes",    IdPcx,      1,  4,   0,   7,     8192},
    {"MergeThreeBitPlane",            IdPcx,      3,  1,   0,   3,     2},
    {"MergeTwoThreeBitPlanes",        IdPcx,      3,  2,   0,   3,     2},
    {"MergePlanesShort_1x4",          IdPcx,      1,  4,   0,   16,    2},
    {"MergePlaneShort_2x1",           IdPcx,      2,  1,   0,   8,     2},
    {"WordsPlaneShort",               IdPcx,      16, 1,   0,   2,     5},
    {"InterleavePlanesShort",         IdPcx,      8,  3,   0,   4,     4},
    {"InPlaceShort_8Bit",             IdPcx,      8,  1,   0,   12,    12},
    {"InPlaceShort_1Bit",             IdPcx,      1,  1,   0,   16,    2},
    {"InPlaceShort_4Bit",             IdPcx,      4,  1,   0,   4,     2},
    {"InPlaceShort_7BitAsEight",      IdPcx,      7,  1,   0,   2,     2},
    {"TwentyFourFromTwoPlanes",       IdPcx,      8,  2,   0,   3,     4},
    {"TwentyFourFromOnePlane",        IdPcx,      24, 1,   0,   3,     12},
    {"SnapshotNoPlanes",              IdSnapshot, 8,  0,   0,   3,     4},
    {"SnapshotInPlaceShort",          IdSnapshot, 8,  1,   0,   12,    12},
    {"SnapshotBytesPerLineNegative",  IdSnapshot, 1,  1,   0,   7,     -1},
    // RGBA rows, when asked for, read a byte of every plane a pixel.
    {"RgbaPlanesShort",               IdPcx,      8,  4,   0,   4,     4,     ExtRgbaRows},
    {"RgbaRowOf2To15Bytes",           IdPcx,      8,  4,   0,   7,     8192,  ExtRgbaRows},
};

const BoundsCase kAccepted[] = {
    {"RowOf2To15MinusOneBytes",       IdPcx,      8,  1,   0,   7,     32767},
    {"FourPlanesJustBelowLimit",      IdPcx,      1,  4,   0,   7,     8191},
    {"MergePlanesExact_1x4",          IdPcx,      1,  4,   0,   15,    2},
    {"MergePlaneExact_2x1",           IdPcx,      2,  1,   0,   7,     2},
    {"WordsPlaneExact",               IdPcx,      16, 1,   0,   2,     6},
    {"InterleavePlanesExact",         IdPcx,      8,  3,   0,   4,     5},
    {"InPlaceExact_8Bit",             IdPcx,      8,  1,   0,   12,    13},
    {"InPlaceExact_1Bit",             IdPcx,      1,  1,   0,   15,    2},
    {"NotDeliveredPlanesShort_8x4",   IdPcx,      8,  4,   0,   1,     1},
    {"WideWords",                     IdPcx,      16, 1,   0,   15999, 32000},
    {"WideInterleave",                IdPcx,      8,  3,   0,   10919, 10920},
    {"WindowOffset",                  IdPcx,      8,  1,   100, 112,   13},
    {"SnapshotInPlaceExact",          IdSnapshot, 8,  1,   0,   12,    13},
    {"RgbaPlanesExact",               IdPcx,      8,  4,   0,   4,     5,     ExtRgbaRows},
    {"WideRgba",                      IdPcx,      8,  4,   0,   8190,  8191,  ExtRgbaRows},
};
// clang-format on

class SetupRefused : public testing::TestWithParam<BoundsCase> {};

TEST_P(SetupRefused, NothingAnnouncedDecodedOrHeld) {
    const BoundsCase& c = GetParam();
    const Bytes file = FileOf(c);
    {
        kit::Session s(file, OptionsOf(c));
        ASSERT_EQ(s.Open(c.fileId), 0);
        testheap::Guard heap;
        EXPECT_EQ(s.Section(), -1);
        EXPECT_TRUE(s.recorder().calls.empty());
        EXPECT_EQ(s.proc()->lineBuf, nullptr);
        EXPECT_EQ(s.proc()->packBuf, nullptr);
        EXPECT_EQ(testheap::Allocations(), 0);  // the header is judged before anything is allocated
        const uint32_t before = s.Save().savePos;
        EXPECT_EQ(s.Read(), -1);
        EXPECT_TRUE(s.recorder().calls.empty());
        EXPECT_EQ(s.Save().savePos, before);
        EXPECT_EQ(s.Section(), -1);
        EXPECT_TRUE(s.recorder().calls.empty());
        s.Close();
        EXPECT_EQ(testheap::LiveBlocks(), 0);
    }
    // A saved position in the section fails the same way on a fresh instance.
    kit::Session t(file, OptionsOf(c));
    ASSERT_EQ(t.Open(c.fileId), 0);
    testheap::Guard heap;
    EXPECT_EQ(t.Restore(SaveBlock{static_cast<uint32_t>(fixture::kPcxHeaderSize), 1, 0}), -1);
    EXPECT_EQ(t.Read(), -1);
    EXPECT_TRUE(t.recorder().calls.empty());
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupRefused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

class SetupAccepted : public testing::TestWithParam<BoundsCase> {};

// Rows of these sections, run past the end of the data as 0xFF, stay inside the buffers.
TEST_P(SetupAccepted, DecodedToTheEnd) {
    const BoundsCase& c = GetParam();
    testheap::Guard heap;
    kit::DriverOptions options = OptionsOf(c);
    options.policy = kit::BreakPolicy::AtSectionEnd();
    const kit::Decoded d = kit::DecodeAll(FileOf(c, 3), c.fileId, options);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].sectionAnswer, 0);
    EXPECT_EQ(d.end, kit::End::FileEnd);
    ASSERT_TRUE(d.pages[0].info.has_value());
    EXPECT_EQ(d.pages[0].info->width, c.xMax - c.xMin + 1);
    const int bpp = d.pages[0].info->bitsPerPixel;
    const bool rgba = d.pages[0].info->imageFlags == (ImageRgb24 | ImageAlpha);
    EXPECT_EQ(rgba, c.extensions != 0);
    EXPECT_EQ(d.pages[0].scanlines, bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || rgba ? 3 : 0);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupAccepted, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// A conversion buffer for a converted row beyond 16 bits of size is sized in full.
TEST(SetupBuffers, WideConvertedRowSizedInFull) {
    kit::Session s(FileOf({"", IdPcx, 16, 1, 0, 15999, 32000}));
    ASSERT_EQ(s.Open(IdPcx), 0);
    testheap::Guard heap;
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(testheap::Sizes(), (std::vector<std::size_t>{32000, 48001}));
}

// ---- The heap cannot supply a buffer ----------------------------------------------------------

struct HeapCase {
    const char* name;
    int bitsPerPlane, planes;
    int failingAllocation;  // 0: lineBuf, 1: the conversion buffer
};
void PrintTo(const HeapCase& c, std::ostream* out) {
    *out << c.name;
}

class SetupHeapExhausted : public testing::TestWithParam<HeapCase> {};

TEST_P(SetupHeapExhausted, RefusedHoldingNothing) {
    const HeapCase& c = GetParam();
    const Bytes file = FileOf({"", IdPcx, c.bitsPerPlane, c.planes, 0, 15, 2});
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdPcx), 0);
    testheap::Guard heap;
    testheap::FailAt(c.failingAllocation);
    uint8_t* planesBefore[4];
    std::copy_n(s.proc()->plane, 4, planesBefore);
    EXPECT_EQ(s.Section(), -1);
    EXPECT_EQ(testheap::Failures(), 1);
    EXPECT_EQ(testheap::Allocations(), c.failingAllocation + 1);
    EXPECT_TRUE(s.recorder().calls.empty());
    EXPECT_EQ(s.proc()->lineBuf, nullptr);
    EXPECT_EQ(s.proc()->packBuf, nullptr);
    // The plane pointers are written once lineBuf was had, and only then.
    const int16_t bytesPerLine = s.proc()->bytesPerLine;
    for (int i = 0; i < 4; ++i) {
        if (c.failingAllocation == 0)
            EXPECT_EQ(s.proc()->plane[i], planesBefore[i]) << "plane " << i;
        else if (i < c.planes)
            EXPECT_EQ(s.proc()->plane[i] - s.proc()->plane[0], i * bytesPerLine) << "plane " << i;
        else
            EXPECT_EQ(s.proc()->plane[i], nullptr) << "plane " << i;
    }
    EXPECT_EQ(testheap::LiveBlocks(), 0);
    EXPECT_EQ(s.Read(), -1);
    EXPECT_TRUE(s.recorder().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SetupHeapExhausted,
                         testing::Values(HeapCase{"LineBuffer", 1, 1, 0},
                                         HeapCase{"LineBufferOfPlanes", 1, 4, 0},
                                         HeapCase{"ConversionBuffer", 1, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DCX page that cannot be set up, after one that could: the first page's buffers are given
// back and the second holds none.
TEST(SetupBoundsDcx, SecondPageRefused) {
    const Bytes good =
        fixture::EncodePcx(fixture::FromPixels(8, 1, 1, 1, {1, 0, 1, 0, 1, 0, 1, 0}));
    Bytes bad = good;
    bad[65] = 0;  // no planes
    kit::Session s(fixture::EncodeDcx({good, bad}));
    ASSERT_EQ(s.Open(IdDcx), 0);
    testheap::Guard heap;
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    ASSERT_EQ(s.LastBreak(), BreakSectionEnd);
    s.recorder().Clear();
    EXPECT_EQ(s.Section(), -1);
    EXPECT_EQ(s.Read(), -1);
    EXPECT_TRUE(s.recorder().calls.empty());
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

}  // namespace
