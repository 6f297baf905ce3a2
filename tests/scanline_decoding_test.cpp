// Loading scanlines into the line buffer: run-length codes of PCX rows and plain Snapshot rows,
// as tables of hex. Each case gives the code bytes, the planes and bytes per plane; out come the
// line buffer after every row and the stream position after it, counted from the first
// scanline. Every case runs at host read sizes of 1, 7, 2048 bytes and all at once, so codes
// and their value bytes fall on every side of a refill.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;
using imagetest::Canon;
using imagetest::Hex;

struct RowCase {
    const char* name;
    int planes;
    int bytesPerLine;
    const char* codes;              // everything after the header, up to the end of the file
    std::vector<const char*> rows;  // the line buffer after each row, all planes
    std::vector<uint32_t> ends;     // stream position after each row, from the first scanline
    bool snapshot = false;          // plain rows behind an 18-byte header
    int encoding = 1;               // header encoding byte (PCX)
};
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.name;
}

const RowCase kRowCases[] = {
    {"Literals", 1, 4, "01 02 03 04", {"01 02 03 04"}, {4}},
    {"RunOfZeroProducesNothing", 1, 4, "c0 55 01 02 03 04", {"01 02 03 04"}, {6}},
    {"ZeroRunsBetweenLiterals", 1, 2, "c0 ff 01 c0 00 02", {"01 02"}, {6}},
    // A run of 5 with 2 bytes left is cut to 2; its rest is dropped and the next row starts
    // with a fresh code byte (0x44).
    {"RunCutAtRowEnd", 1, 4, "11 22 c5 33 44 c3 55", {"11 22 33 33", "44 55 55 55"}, {4, 7}},
    {"RunEndingAtRowEnd", 1, 4, "c4 aa c4 bb", {"aa aa aa aa", "bb bb bb bb"}, {2, 4}},
    // Runs carry from one plane into the next of the same row.
    {"RunCarriesIntoNextPlane", 2, 4, "01 02 03 c3 09 0a 0b", {"01 02 03 09  09 09 0a 0b"}, {7}},
    {"RunsOverFourPlanes", 4, 1, "c2 ab c2 cd", {"ab ab cd cd"}, {4}},
    {"LongRunCutAcrossThreePlanes",
     3,
     2,
     "ff 07 c6 08",
     {"07 07 07 07 07 07", "08 08 08 08 08 08"},
     {2, 4}},
    // 0xBF is a literal; a data byte of 0xC0 or above needs a run, as 0xC1 0xC5.
    {"LiteralBFAndCountOneRun", 1, 2, "bf c1 c5", {"bf c5"}, {3}},
    {"EncodingByteIsNotConsulted", 1, 3, "c2 10 20", {"10 10 20"}, {3}, false, 0},

    // Past the end of the data a code byte reads as -1, a run of 63, and its value as 0xFF; the
    // told position grows by one for each byte read there.
    {"TruncatedMidRow", 1, 4, "11 22", {"11 22 ff ff", "ff ff ff ff", "ff ff ff ff"}, {4, 6, 8}},
    {"TruncatedBetweenRunCodeAndValue", 1, 4, "11 c3", {"11 ff ff ff", "ff ff ff ff"}, {3, 5}},
    {"TruncatedAtRowEnd", 2, 2, "c4 5a", {"5a 5a 5a 5a", "ff ff ff ff"}, {2, 4}},

    // Snapshot rows are copied byte for byte, 0xC0 and above included.
    {"SnapshotRowsCopied",
     1,
     4,
     "c0 ff c5 01 00 c1 3f 80",
     {"c0 ff c5 01", "00 c1 3f 80"},
     {4, 8},
     true},
    {"SnapshotPlanesCopied", 2, 2, "c3 11 ff 22", {"c3 11 ff 22"}, {4}, true},
    {"SnapshotTruncated", 1, 4, "c0 ff", {"c0 ff ff ff", "ff ff ff ff"}, {4, 8}, true},
};

class RunLengthRows : public testing::TestWithParam<std::tuple<RowCase, uint32_t>> {};

TEST_P(RunLengthRows, LineBufferAndPositionAfterEachRow) {
    const auto& [c, readSize] = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = 1;  // width 1 at 1 bit per plane fits every plane count of the table
    h.planes = c.planes;
    h.bytesPerLine = c.bytesPerLine;
    h.height = static_cast<int>(c.rows.size());
    h.encoding = c.encoding;
    const Bytes data = fixture::FromHex(c.codes);
    const Bytes file = c.snapshot ? imagetest::SnapshotFile(h, data) : imagetest::PcxFile(h, data);
    const uint32_t firstRow = c.snapshot ? fixture::kSnapshotHeaderSize : fixture::kPcxHeaderSize;

    kit::DriverOptions options;
    options.bytesPerRead = readSize;
    kit::Session s(file, options);
    ASSERT_TRUE(s.ready());
    ASSERT_EQ(s.Open(c.snapshot ? IdSnapshot : IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    const std::size_t lineBytes = static_cast<std::size_t>(c.planes) * c.bytesPerLine;
    for (std::size_t y = 0; y < c.rows.size(); ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        ASSERT_EQ(s.Read(), 0);
        ASSERT_NE(s.proc()->lineBuf, nullptr);
        EXPECT_EQ(Hex(s.proc()->lineBuf, lineBytes), Canon(c.rows[y]));
        EXPECT_EQ(s.Save().savePos - firstRow, c.ends[y]);
    }
    // The section is read to its end, truncated or not.
    EXPECT_EQ(s.recorder().Breaks(),
              imagetest::SectionBreaks(static_cast<int>(c.rows.size()), BreakFileEnd));
}

INSTANTIATE_TEST_SUITE_P(Table, RunLengthRows,
                         testing::Combine(testing::ValuesIn(kRowCases),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

class RunLengthAcrossRefill : public testing::TestWithParam<uint32_t> {};

// A row longer than the stream's buffer, coded so that a run's code byte is the last byte of
// the first 2048 and its value the first byte of the next: the run must take its value from
// the refill, and the following row must start where this one ended.
TEST_P(RunLengthAcrossRefill, RunValueInNextBuffer) {
    constexpr int kBytes = 3000;
    Bytes row0(kBytes), codes;
    row0[0] = 0x01;
    codes.push_back(0x01);
    for (int k = 0; k < (kBytes - 2) / 2; ++k) {
        const uint8_t v = static_cast<uint8_t>(k % 0xBF);
        row0[1 + 2 * k] = row0[2 + 2 * k] = v;
        codes.push_back(0xC2);
        codes.push_back(v);
    }
    row0[kBytes - 1] = 0x02;
    codes.push_back(0x02);
    // The code byte of the run at data offset 1919 is file byte 2047.
    ASSERT_EQ(fixture::kPcxHeaderSize + 1 + 2 * 959, 2047u);
    ASSERT_EQ(codes[1919], 0xC2);
    const uint32_t row0End = static_cast<uint32_t>(codes.size());
    for (int i = 0; i < kBytes / 63; ++i) {
        codes.push_back(0xFF);
        codes.push_back(0x3C);
    }
    codes.push_back(0xC0 | (kBytes % 63));
    codes.push_back(0x3C);

    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.bytesPerLine = kBytes;
    h.height = 2;
    kit::DriverOptions options;
    options.bytesPerRead = GetParam();
    kit::Session s(imagetest::PcxFile(h, codes), options);
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(Hex(s.proc()->lineBuf, kBytes), Hex(row0));
    EXPECT_EQ(s.Save().savePos - fixture::kPcxHeaderSize, row0End);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(Hex(s.proc()->lineBuf, kBytes), Hex(Bytes(kBytes, 0x3C)));
    EXPECT_EQ(s.Save().savePos, fixture::kPcxHeaderSize + codes.size());
    EXPECT_EQ(s.LastBreak(), BreakFileEnd);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, RunLengthAcrossRefill, testing::ValuesIn(kit::kReadSizes),
                         [](const auto& info) {
                             return "read" + imagetest::ReadSizeName(info.param);
                         });

// A header cut short is not noticed as such: the fields past the end take what the readers
// give there, and the rows read as 0xFF. Cut after the palette word, the header still
// describes a 1-bit image of the width and height it holds.
TEST(RunLengthTruncated, HeaderCutAfterPaletteWord) {
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.width = 16;
    h.height = 3;
    const Bytes file = fixture::Truncate(imagetest::PcxFile(h), 70);
    for (uint32_t readSize : kit::kReadSizes) {
        SCOPED_TRACE("read " + imagetest::ReadSizeName(readSize));
        kit::DriverOptions options;
        options.bytesPerRead = readSize;
        const kit::Decoded d = kit::DecodeAll(file, IdPcx, options);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.end, kit::End::FileEnd);
        EXPECT_EQ(d.pages[0].rows, std::vector<Bytes>(3, Bytes{0xFF, 0xFF}));
    }
}

}  // namespace
