// Rows past the end of the file: once a refill finds the file's end (a read that succeeds with no
// bytes), the rest of the row is 0xFF at once, with no further host call for it, and the stream
// stands where byte-by-byte reading would leave it (each code of -1 a run of 63 of the value
// -1, each plain byte one read). Every row that lies wholly past the end costs one refill.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;
using imagetest::Hex;

struct EndCase {
    const char* name;
    bool snapshot;
    int planes, bytesPerLine, rows;
    std::size_t dataBytes;  // how much of the rows' data the file holds
};

constexpr EndCase kCases[] = {
    {"PcxEndsInFirstRow", false, 1, 1000, 4, 10},
    {"PcxOfPlanesEndsInSecondRow", false, 3, 300, 5, 1000},
    {"PcxEndsOnRowBoundary", false, 1, 64, 6, 128},
    {"SnapshotEndsInFirstRow", true, 1, 1000, 4, 10},
    {"SnapshotOfPlanesEndsInSecondRow", true, 4, 250, 5, 1300},
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class EndOfFileRows : public testing::TestWithParam<std::tuple<EndCase, uint32_t>> {};

TEST_P(EndOfFileRows, FilledAtOnceWherePerByteReadingWouldStand) {
    const auto& [c, readSize] = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.planes = c.planes;
    h.bytesPerLine = c.bytesPerLine;
    h.width = 8;
    h.height = c.rows;
    // Literals only (bytes below 0xC0), so that coded and plain rows hold the data byte for byte.
    Bytes data(c.dataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 0xC0);
    const Bytes file = c.snapshot ? imagetest::SnapshotFile(h, data) : imagetest::PcxFile(h, data);
    const uint32_t firstRow = c.snapshot ? fixture::kSnapshotHeaderSize : fixture::kPcxHeaderSize;

    kit::DriverOptions options;
    options.bytesPerRead = readSize;
    kit::Session s(file, options);
    ASSERT_EQ(s.Open(c.snapshot ? IdSnapshot : IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    const std::size_t total = static_cast<std::size_t>(c.planes) * c.bytesPerLine;
    std::size_t at = 0;  // the rule's position in the data, past its end too
    for (int y = 0; y < c.rows; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        Bytes want(total, 0xFF);
        for (std::size_t i = 0; i < total;) {
            if (at < data.size()) {
                want[i++] = data[at++];
            } else if (c.snapshot) {
                ++at, ++i;
            } else {
                at += 2;  // a code of -1, a run of 63, and its value of -1
                i += std::min<std::size_t>(63, total - i);
            }
        }
        const bool pastEndBefore = s.Save().savePos - firstRow >= data.size();
        const int readsBefore = s.file().Count(kit::HostOp::Read);
        ASSERT_EQ(s.Read(), 0);
        EXPECT_EQ(Hex(s.proc()->lineBuf, total), Hex(want));
        EXPECT_EQ(s.Save().savePos - firstRow, at);
        if (pastEndBefore) {
            EXPECT_EQ(s.file().Count(kit::HostOp::Read) - readsBefore, 1)
                << "a row wholly past the end costs one refill";
        }
    }
    EXPECT_EQ(s.recorder().Breaks(), imagetest::SectionBreaks(c.rows, BreakFileEnd));
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfFileRows,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

// A read that fails is not the end of the file: the byte it could not bring reads as -1, the
// next byte read asks the host again, and the bytes that come then are copied. (Coded rows are
// held to the same in hostile_host_faults_test.cpp.)
TEST(EndOfFileRows, AFailedReadIsNotTheEnd) {
    imagetest::Header h;
    h.bitsPerPlane = 1;
    h.bytesPerLine = 300;
    h.width = 8;
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 0xC0);
    kit::DriverOptions options;
    options.bytesPerRead = 100;
    options.setUpFile = [](kit::MemoryFile& f) { f.failReadAt = 3; };
    kit::Session s(imagetest::SnapshotFile(h, data), options);
    ASSERT_EQ(s.Open(IdSnapshot), 0);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    Bytes want(data.begin(), data.end() - 1);
    want.insert(want.begin() + (200 - fixture::kSnapshotHeaderSize), 0xFF);  // the third read's
    EXPECT_EQ(Hex(s.proc()->lineBuf, 300), Hex(want));
}

}  // namespace
