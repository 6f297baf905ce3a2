// The fixture builder writes what the format says: run-length codes, headers, page tables and
// plane layouts. Other tests trust its files, so its encoder is checked against a small decoder
// written here from the format alone.
#include "tests/kit/fixture_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixture::Bytes;
using fixture::FromHex;
using fixture::Runs;

// Expands one coded row of `total` bytes; a run is cut at the row's end.
Bytes DecodeRow(const Bytes& codes, std::size_t total, std::size_t* consumed = nullptr) {
    Bytes row;
    std::size_t i = 0;
    while (row.size() < total && i < codes.size()) {
        const uint8_t c = codes[i++];
        // A byte with both top bits set is a count in its low six bits, and the value follows it:
        // c3 05 gives 05 05 05. Lower bytes stand for themselves.
        if ((c & 0xC0) == 0xC0) {
            // With 3 of 4 bytes filled, ff 44 adds a single 44, not 63.
            const std::size_t n = std::min<std::size_t>(c & 0x3F, total - row.size());
            // at() throws when the codes end after a count, so a run without its value cannot pass
            // unnoticed.
            row.insert(row.end(), n, codes.at(i++));
        } else {
            row.push_back(c);
        }
    }
    if (consumed) *consumed = i;
    return row;
}

// Row and codes are hex text. The row may hold several planes of bytesPerLine bytes each: six
// bytes at 3 per line are two planes.
struct RowCase {
    const char* what;
    const char* row;
    int bytesPerLine;
    Runs runs;
    const char* codes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name for the parameter.
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.what;
}

class EncodeRowCase : public ::testing::TestWithParam<RowCase> {};

TEST_P(EncodeRowCase, GivesTheseCodes) {
    const RowCase& c = GetParam();
    EXPECT_EQ(fixture::EncodeRow(FromHex(c.row), c.bytesPerLine, c.runs), FromHex(c.codes));
}

// The names become test names, so they must be unique and hold only letters, digits and
// underscores. In 01 09 09 | 09 0a 0b the plane ends after the third byte: Shortest codes c3 09
// across it, PerPlane codes c2 09 and then a literal 09.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeRowCase,
    ::testing::Values(
        RowCase{"LiteralsStayLiterals", "01 02 bf", 3, Runs::Shortest, "01 02 bf"},
        RowCase{"RepeatsBecomeRuns", "05 05 05 07", 4, Runs::Shortest, "c3 05 07"},
        RowCase{"HighBytesAreRunsOfOne", "c0 ff 10", 3, Runs::Shortest, "c1 c0 c1 ff 10"},
        RowCase{"RunCrossesIntoTheNextPlane", "01 09 09 09 0a 0b", 3, Runs::Shortest,
                "01 c3 09 0a 0b"},
        RowCase{"PerPlaneStopsAtThePlaneEnd", "01 09 09 09 0a 0b", 3, Runs::PerPlane,
                "01 c2 09 09 0a 0b"},
        RowCase{"CountOneForEveryByte", "01 01 c5", 3, Runs::CountOne, "c1 01 c1 01 c1 c5"},
        RowCase{"LiteralsOnlyKeepsHighBytesAsRuns", "01 01 c5", 3, Runs::LiteralsOnly,
                "01 01 c1 c5"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(EncodeRow, SplitsRunsLongerThanSixtyThree) {
    const Bytes row(130, 0x44);
    // Six bits count to 63 at most, so 130 splits into 63 + 63 + 4: ff, ff and c4.
    EXPECT_EQ(fixture::EncodeRow(row, 130, Runs::Shortest), FromHex("ff 44 ff 44 c4 44"));
}

TEST(EncodeRow, EveryModeDecodesBackToTheRow) {
    Bytes row;
    // Every seventh byte is 0xC0 or more and needs a count even when alone. The others, i / 5,
    // stay below 0xC0 and form short runs. The 300 bytes make four planes of 75.
    for (int i = 0; i < 300; ++i)
        row.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0xC0 + i % 64 : i / 5));
    for (Runs runs : {Runs::Shortest, Runs::PerPlane, Runs::CountOne, Runs::LiteralsOnly}) {
        const Bytes codes = fixture::EncodeRow(row, 75, runs);
        std::size_t consumed = 0;
        EXPECT_EQ(DecodeRow(codes, row.size(), &consumed), row);
        // DecodeRow stops once the row is full, so comparing rows alone would miss surplus codes.
        EXPECT_EQ(consumed, codes.size()) << "nothing after the row's end";
    }
}

TEST(EncodePcx, WritesTheHeaderFieldsAtTheirOffsets) {
    fixture::Image image = fixture::FromPixels(5, 3, 8, 1, std::vector<uint32_t>(15, 0x11));
    image.version = 3;
    // The bounds are inclusive and must still span the 5 x 3 pixels: 6 - 2 + 1 = 5 and 0x0104 -
    // 0x0102 + 1 = 3. The two unequal bytes of the y bounds show the byte order.
    image.xMin = 2;
    image.xMax = 6;
    image.yMin = 0x0102;
    image.yMax = 0x0104;
    image.hRes = 300;
    image.paletteInfo = 2;
    image.headerPalette[0] = 0xAB;
    image.headerPalette[47] = 0xCD;
    const Bytes file = fixture::EncodePcx(image);
    // The checks below index into the header, so a shorter file has to stop the test here.
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16),
              FromHex("0a 03 01 08 0200 0201 0600 0401 2c01 4800"));
    // The 48 palette bytes fill offsets 16 to 63, so the first and last entries pin both ends.
    EXPECT_EQ(file[16], 0xAB);
    EXPECT_EQ(file[63], 0xCD);
    EXPECT_EQ(file[64], 0);
    EXPECT_EQ(file[65], 1);
    // Bytes per line, 5 rounded up to 6, then paletteInfo.
    EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 70), FromHex("0600 0200"));
    EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 128), Bytes(58, 0));
    // Three rows of 5 pixels in 6 bytes: the pad byte is 0.
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), FromHex("c5 11 00 c5 11 00 c5 11 00"));
}

TEST(EncodePcx, AppendsTheTrailingPaletteAfterTheRows) {
    fixture::Image image = fixture::FromPixels(2, 1, 8, 1, {1, 2});
    // The trailer must hold a value before it can be filled.
    image.trailer.emplace();
    image.trailer->fill(0x33);
    const Bytes file = fixture::EncodePcx(image);
    // The pixels 1 and 2 are one literal byte each; the trailer is the 0x0C marker and 768 colour
    // bytes.
    ASSERT_EQ(file.size(), 128u + 2 + 769);
    EXPECT_EQ(file[130], 0x0C);
    EXPECT_EQ(file.back(), 0x33);
}

TEST(EncodeSnapshot, WritesItsHeaderAndRawRows) {
    // Each row takes 4 bytes for 3 pixels, and 0xC5 is written as it is, without the count a PCX
    // row needs.
    fixture::Image image = fixture::FromPixels(3, 2, 8, 1, {1, 0xC5, 3, 4, 5, 6}, 4);
    const Bytes file = fixture::EncodeSnapshot(image);
    EXPECT_EQ(file, FromHex("53 53 0300 0200 0400 08 01 0000000000000000"
                            "01 c5 03 00  04 05 06 00"));
}

TEST(EncodeDcx, WritesTheMagicNumberThePageOffsetsAndAClosingZero) {
    const Bytes a = {1, 2, 3}, b = {4, 5};
    const Bytes file = fixture::EncodeDcx({a, b});
    // Magic number, two offsets and the zero take 16 bytes, so the first page starts at 0x10 and
    // the second at 0x10 + 3 = 0x13.
    EXPECT_EQ(file, FromHex("b168de3a 10000000 13000000 00000000 010203 0405"));
}

TEST(FromPixels, PlaneZeroCarriesTheLowestBitsMostSignificantFirst) {
    // Four 1-bit planes, width 3: pixels 9, 0xA, 0xB.
    const fixture::Image image = fixture::FromPixels(3, 1, 1, 4, {0x9, 0xA, 0xB});
    EXPECT_EQ(image.bytesPerLine, 2);
    // The lowest bits of 9, 0xA and 0xB are 1, 0, 1, which packed from the top give 0xa0. Each
    // plane then has a pad byte.
    EXPECT_EQ(image.rows.at(0), FromHex("a0 00  60 00  00 00  e0 00"));
}

TEST(FromPixels, PacksTwoBitPixelsAndRgbPlanes) {
    // 3, 2, 1, 0 pack as 11 10 01 00 = 0xe4; the fifth pixel starts a new byte, 10 000000 = 0x80.
    EXPECT_EQ(fixture::FromPixels(5, 1, 2, 1, {3, 2, 1, 0, 2}).rows.at(0), FromHex("e4 80"));
    // With 8-bit planes the order is reversed: plane 0 takes the highest byte of 0xRRGGBB, red.
    EXPECT_EQ(fixture::FromPixels(2, 1, 8, 3, {0x112233, 0x445566}).rows.at(0),
              FromHex("11 44  22 55  33 66"));
}

TEST(FromWords16, StoresWordsLittleEndian) {
    const fixture::Image image = fixture::FromWords16(2, 1, {0x7FFF, 0x0102});
    EXPECT_EQ(image.bitsPerPlane, 16);
    EXPECT_EQ(image.rows.at(0), FromHex("ff 7f 02 01"));
}

}  // namespace
