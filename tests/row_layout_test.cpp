// The rows a host receives for every delivered layout: 1 bit, 4 and 8 bits in place or merged
// from planes, 24 bits from 16-bit words or from three planes. First as worked examples of
// plane bytes in and row bytes out, then as images built from pixel tables, coded every way
// the encoder knows, read at every host read size, and last as random plane bytes of many
// widths against a plain reading of each layout. Every conversion runs with each instruction
// set the machine has.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/chosen_kernels.h"
#include "tests/kit/failing_heap.h"

namespace {

using imagetest::Bytes;
using imagetest::Canon;
using imagetest::Hex;

struct LayoutCase {
    const char* name;
    int bitsPerPlane;
    int planes;
    int width;
    int bytesPerLine;
    const char* planeBytes;  // one row as stored, plane after plane
    int bitsPerPixel;        // announced in BitmapInfo
    bool inPlace;            // handed over from plane 0 itself, no conversion buffer
    const char* delivered;   // the bytes of the row the host reads
};
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

const LayoutCase kLayoutCases[] = {
    {"OneBit_Width11", 1, 1, 11, 2, "a5 e0", 1, true, "a5 e0"},
    {"FourBitsInPlace_Width3", 4, 1, 3, 2, "12 30", 4, true, "12 30"},
    // Plane 0 gives a pixel's lowest bit, the highest plane its highest bit.
    {"FourBitsFrom4Planes1Bit_Width3", 1, 4, 3, 1, "a0 60 00 e0", 4, false, "9a b0"},
    {"FourBitsFrom3Planes1Bit_Width4", 1, 3, 4, 1, "a0 60 30", 4, false, "12 74"},
    {"FourBitsFrom2Planes1Bit_Width4", 1, 2, 4, 1, "a0 c0", 4, false, "32 10"},
    {"FourBitsFrom1Plane2Bits_Width5", 2, 1, 5, 2, "e4 80", 4, false, "32 10 20"},
    {"FourBitsFrom2Planes2Bits_Width2", 2, 2, 2, 1, "d0 80", 4, false, "b1"},
    {"EightBitsInPlace_Width3", 8, 1, 3, 4, "00 c0 ff 07", 8, true, "00 c0 ff"},
    // 5, 6 or 7 bits in one plane are announced as 8 bits and handed over as they lie.
    {"EightBitsInPlaceFrom7BitPlane", 7, 1, 2, 2, "7f 01", 8, true, "7f 01"},
    {"EightBitsFrom2Planes4Bits_Width2", 4, 2, 2, 1, "12 34", 8, false, "31 42"},
    {"EightBitsFrom4Planes2Bits_Width2", 2, 4, 2, 1, "60 b0 c0 10", 8, false, "39 4e"},
    {"EightBitsFrom3Planes2Bits_Width1", 2, 3, 1, 1, "c0 40 80", 8, false, "27"},
    // Fields of 0RRRRRGGGGGBBBBB little-endian words, widened by repeating their top bits; the
    // top bit of the word is ignored.
    {"Rgb24FromWords", 16, 1, 6, 12, "ff 7f  01 00  00 7c  e0 03  10 42  00 80", 24, false,
     "ff ff ff  00 00 08  ff 00 00  00 ff 00  84 84 84  00 00 00"},
    {"Rgb24From3Planes_OddWidth", 8, 3, 3, 4, "01 02 03 ee  11 12 13 ee  21 22 23 ee", 24, false,
     "01 11 21  02 12 22  03 13 23"},
    // Four planes of 4 bits make 16 bits, announced as 24: planes 0, 1 and 2 are interleaved
    // byte by byte and plane 3 is not read.
    {"Rgb24From4Planes4Bits", 4, 4, 2, 2, "12 34  56 78  9a bc  de f0", 24, false,
     "12 56 9a  34 78 bc"},
};

class RowLayout : public testing::TestWithParam<std::tuple<LayoutCase, uint32_t>> {};

TEST_P(RowLayout, DeliveredBytesAndAddress) {
    const auto& [c, readSize] = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = c.bitsPerPlane;
    h.planes = c.planes;
    h.width = c.width;
    h.bytesPerLine = c.bytesPerLine;
    h.height = 2;
    const Bytes row = fixture::FromHex(c.planeBytes);
    ASSERT_EQ(row.size(), static_cast<std::size_t>(c.planes * c.bytesPerLine));
    Bytes data = fixture::EncodeRow(row, c.bytesPerLine, fixture::Runs::Shortest);
    const Bytes second = fixture::EncodeRow(row, c.bytesPerLine, fixture::Runs::CountOne);
    data.insert(data.end(), second.begin(), second.end());

    for (const InstructionSet set : testcpu::Runnable()) {
        testcpu::Guard chosen(set);
        SCOPED_TRACE("with " + testcpu::Name(set));
        kit::DriverOptions options;
        options.bytesPerRead = readSize;
        kit::Session s(imagetest::PcxFile(h, data), options);
        ASSERT_EQ(s.Open(IdPcx), 0);
        ASSERT_EQ(s.Section(), 0);
        ASSERT_TRUE(s.recorder().LastBitmapInfo().has_value());
        EXPECT_EQ(s.recorder().LastBitmapInfo()->bitsPerPixel, c.bitsPerPixel);
        const PcxProc* proc = s.proc();
        // Rows that need no conversion have no conversion buffer.
        EXPECT_EQ(proc->packBuf == nullptr, c.inPlace);
        for (int y = 0; y < 2; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            const std::size_t before = s.recorder().calls.size();
            ASSERT_EQ(s.Read(), 0);
            ASSERT_EQ(s.recorder().calls.size(), before + 2);  // the scanline and its break
            const kit::OutCall& scan = s.recorder().calls[before];
            ASSERT_EQ(scan.kind, kit::Out::Scanline);
            EXPECT_EQ(Hex(scan.row), Canon(c.delivered));
            EXPECT_EQ(scan.address, c.inPlace ? proc->plane[0] : proc->outBuf);
            if (!c.inPlace) {
                EXPECT_EQ(proc->outBuf, proc->packBuf);
                // The conversion writes the row and nothing past it: the buffer's last byte, one
                // more than a row of 24-bit pixels needs, keeps the zero it was allocated with.
                if (c.bitsPerPixel == 24) {
                    EXPECT_EQ(proc->outBuf[3 * c.width], 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RowLayout,
                         testing::Combine(testing::ValuesIn(kLayoutCases),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

// ---- Images from pixel tables ---------------------------------------------------------------

struct PixelCase {
    const char* name;
    int bitsPerPlane;
    int planes;
    int bitsPerPixel;  // delivered
    std::vector<int> widths;
};
void PrintTo(const PixelCase& c, std::ostream* out) {
    *out << c.name;
}

const PixelCase kPixelCases[] = {
    {"OneBit", 1, 1, 1, {1, 7, 8, 9, 581}},
    {"FourBitsInPlace", 4, 1, 4, {1, 3, 32, 45}},
    {"FourBits_1x2", 1, 2, 4, {1, 5, 13}},
    {"FourBits_1x3", 1, 3, 4, {1, 13, 239}},
    {"FourBits_1x4", 1, 4, 4, {1, 3, 38, 45, 200}},
    {"FourBits_2x1", 2, 1, 4, {1, 5, 13, 320}},
    {"FourBits_2x2", 2, 2, 4, {1, 3, 29}},
    {"EightBitsInPlace", 8, 1, 8, {1, 23, 371, 1000}},
    {"EightBits_4x2", 4, 2, 8, {1, 3, 17}},
    {"EightBits_2x4", 2, 4, 8, {1, 6, 19}},
    {"EightBits_2x3", 2, 3, 8, {1, 5}},
    {"Rgb24_8x3", 8, 3, 24, {1, 9, 435}},
};

class RowLayoutFromPixels : public testing::TestWithParam<std::tuple<PixelCase, uint32_t>> {};

TEST_P(RowLayoutFromPixels, RowsMatchPixelTable) {
    const auto& [c, readSize] = GetParam();
    constexpr int kHeight = 3;
    const uint32_t maxValue =
        c.bitsPerPixel == 24 ? 0xFFFFFFu : (1u << (c.bitsPerPlane * c.planes)) - 1;
    for (int width : c.widths) {
        const std::vector<uint32_t> pixels = fixture::PhotoPixels(width, kHeight, maxValue, width);
        const fixture::Image image =
            fixture::FromPixels(width, kHeight, c.bitsPerPlane, c.planes, pixels);
        const std::vector<Bytes> expected =
            imagetest::PackedRows(pixels, width, kHeight, c.bitsPerPixel);
        for (const InstructionSet set : testcpu::Runnable())
            for (fixture::Runs runs : {fixture::Runs::Shortest, fixture::Runs::PerPlane,
                                       fixture::Runs::CountOne, fixture::Runs::LiteralsOnly}) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE("width " + std::to_string(width) + ", runs " +
                             std::to_string(static_cast<int>(runs)) + ", with " +
                             testcpu::Name(set));
                kit::DriverOptions options;
                options.bytesPerRead = readSize;
                const kit::Decoded d =
                    kit::DecodeAll(fixture::EncodePcx(image, runs), IdPcx, options);
                ASSERT_EQ(d.pages.size(), 1u);
                ASSERT_TRUE(d.pages[0].info.has_value());
                EXPECT_EQ(d.pages[0].info->bitsPerPixel, c.bitsPerPixel);
                EXPECT_EQ(d.pages[0].rows, expected);
                EXPECT_EQ(d.end, kit::End::FileEnd);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RowLayoutFromPixels,
                         testing::Combine(testing::ValuesIn(kPixelCases),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

TEST(RowLayoutFromPixels, Rgb24FromWords) {
    for (int width : {1, 6, 131}) {
        std::vector<uint16_t> words;
        std::vector<uint32_t> rgb;
        for (uint32_t v : fixture::PhotoPixels(width, 3, 0xFFFF, 7)) {
            words.push_back(static_cast<uint16_t>(v));
            rgb.push_back(imagetest::RgbOfWord(static_cast<uint16_t>(v)));
        }
        const Bytes file = fixture::EncodePcx(fixture::FromWords16(width, 3, words));
        for (const InstructionSet set : testcpu::Runnable())
            for (uint32_t readSize : kit::kReadSizes) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE("width " + std::to_string(width) + ", read " +
                             imagetest::ReadSizeName(readSize) + ", with " + testcpu::Name(set));
                kit::DriverOptions options;
                options.bytesPerRead = readSize;
                const kit::Decoded d = kit::DecodeAll(file, IdPcx, options);
                ASSERT_EQ(d.pages.size(), 1u);
                EXPECT_EQ(d.pages[0].rows, imagetest::PackedRows(rgb, width, 3, 24));
            }
    }
}

// Snapshot rows take the same layouts as PCX rows.
TEST(RowLayoutFromPixels, SnapshotLayouts) {
    struct Case {
        int bitsPerPlane, planes, bitsPerPixel;
    };
    for (const InstructionSet set : testcpu::Runnable())
        for (const Case& c : {Case{1, 1, 1}, Case{4, 1, 4}, Case{1, 4, 4}, Case{1, 3, 4},
                              Case{8, 1, 8}, Case{8, 3, 24}}) {
            testcpu::Guard chosen(set);
            const int width = 13;
            const uint32_t maxValue =
                c.bitsPerPixel == 24 ? 0xFFFFFFu : (1u << (c.bitsPerPlane * c.planes)) - 1;
            const std::vector<uint32_t> pixels = fixture::PhotoPixels(width, 4, maxValue, 3);
            const Bytes file = fixture::EncodeSnapshot(
                fixture::FromPixels(width, 4, c.bitsPerPlane, c.planes, pixels));
            SCOPED_TRACE(std::to_string(c.bitsPerPlane) + " x " + std::to_string(c.planes) +
                         " with " + testcpu::Name(set));
            const kit::Decoded d = kit::DecodeAll(file, IdSnapshot);
            ASSERT_EQ(d.pages.size(), 1u);
            EXPECT_EQ(d.pages[0].rows, imagetest::PackedRows(pixels, width, 4, c.bitsPerPixel));
            EXPECT_EQ(d.end, kit::End::FileEnd);
        }
}

// ---- Random plane bytes against a plain reading of each layout -------------------------------

// Each converted layout, read from Snapshot rows of random bytes (padding bytes and the unused
// bits of a plane's last byte included), for widths 1 to 300 and a few wide rows, with
// bytesPerLine at the least the layout reads and a little above, so that rows start and end at
// every offset. Each row must be exactly the bytes the plain reading gives, and the conversion
// buffer's bytes past the row keep the zeros they were allocated with.
struct Conversion {
    const char* name;
    int bitsPerPlane;
    int planes;
    int bitsPerPixel;  // delivered
};

const Conversion kConversions[] = {
    {"FourBits_1x2", 1, 2, 4},  {"FourBits_1x3", 1, 3, 4},  {"FourBits_1x4", 1, 4, 4},
    {"FourBits_2x1", 2, 1, 4},  {"FourBits_2x2", 2, 2, 4},  {"EightBits_2x3", 2, 3, 8},
    {"EightBits_2x4", 2, 4, 8}, {"EightBits_4x2", 4, 2, 8}, {"Rgb24_8x3", 8, 3, 24},
    {"Rgb24_4x4", 4, 4, 24},    {"Rgb24_Words", 16, 1, 24},
};

// The bytes of each plane that the layout reads for a row of `width` pixels.
int PlaneBytesRead(const Conversion& c, int width) {
    if (c.bitsPerPixel == 24) return c.planes == 1 ? 2 * width : width;
    return (width * c.bitsPerPlane + 7) / 8;
}

// One row by the layout's plain reading, pixel by pixel: bits of plane p are bits p * bits and
// up of a pixel, a pixel's bits taken from the most significant end of each plane byte; three
// planes give R, G and B; a 16-bit word gives the RGB of its fields.
Bytes ByPixels(const Conversion& c, const Bytes& row, int width, int bytesPerLine) {
    const auto plane = [&](int p) {
        return row.data() + static_cast<std::size_t>(p) * bytesPerLine;
    };
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        uint32_t value = 0;
        if (c.bitsPerPixel == 24 && c.planes == 1) {
            value = imagetest::RgbOfWord(
                static_cast<uint16_t>(plane(0)[2 * x] | plane(0)[2 * x + 1] << 8));
        } else if (c.bitsPerPixel == 24) {
            value = uint32_t{plane(0)[x]} << 16 | uint32_t{plane(1)[x]} << 8 | plane(2)[x];
        } else {
            const int bits = c.bitsPerPlane, bit = x * bits;
            for (int p = 0; p < c.planes; ++p) {
                const uint32_t field =
                    (plane(p)[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                value |= field << (p * bits);
            }
        }
        pixels[static_cast<std::size_t>(x)] = value;
    }
    return imagetest::PackedRow(pixels.data(), width, c.bitsPerPixel);
}

void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}

class RowConversion : public testing::TestWithParam<Conversion> {};

TEST_P(RowConversion, RandomPlanesAsEachPixelReads) {
    const Conversion& c = GetParam();
    std::mt19937 random(static_cast<uint32_t>(c.bitsPerPlane * 8 + c.planes));
    std::vector<int> widths;
    for (int width = 1; width <= 300; ++width) widths.push_back(width);
    for (int width : {1000, 4000, 4001, 10922, 16000, 16001}) widths.push_back(width);
    constexpr int kHeight = 2;
    for (int width : widths)
        for (int extra : {0, 1, 7}) {
            const int bytesPerLine = PlaneBytesRead(c, width) + extra;
            if (c.planes * bytesPerLine >= 1 << 15) continue;  // refused at set-up
            imagetest::Header h;
            h.bitsPerPlane = c.bitsPerPlane;
            h.planes = c.planes;
            h.width = width;
            h.height = kHeight;
            h.bytesPerLine = bytesPerLine;
            Bytes data(static_cast<std::size_t>(kHeight * c.planes * bytesPerLine));
            for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
            const Bytes file = imagetest::SnapshotFile(h, data);
            const std::size_t rowSize = static_cast<std::size_t>(c.planes * bytesPerLine);
            for (const InstructionSet set : testcpu::Runnable()) {
                testcpu::Guard chosen(set);
                const std::string where = "width " + std::to_string(width) + ", bytesPerLine " +
                                          std::to_string(bytesPerLine) + ", with " +
                                          testcpu::Name(set);
                kit::Session s(file);
                ASSERT_EQ(s.Open(IdSnapshot), 0) << where;
                ASSERT_EQ(s.Section(), 0) << where;
                const std::size_t packBytes =
                    static_cast<std::size_t>(width) * c.bitsPerPixel / 8 + 1;
                for (int y = 0; y < kHeight; ++y) {
                    const Bytes row(data.begin() + static_cast<std::ptrdiff_t>(y * rowSize),
                                    data.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowSize));
                    const Bytes expected = ByPixels(c, row, width, bytesPerLine);
                    const std::size_t before = s.recorder().calls.size();
                    ASSERT_EQ(s.Read(), 0) << where;
                    ASSERT_EQ(s.recorder().calls[before].kind, kit::Out::Scanline) << where;
                    ASSERT_EQ(Hex(s.recorder().calls[before].row), Hex(expected))
                        << where << ", row " << y;
                    const uint8_t* past = s.proc()->outBuf + expected.size();
                    ASSERT_EQ(Hex(past, packBytes - expected.size()),
                              Hex(Bytes(packBytes - expected.size(), 0)))
                        << where << ", row " << y;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowConversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Depths that are not delivered ------------------------------------------------------------

// 8 bits in 4 planes (32 bits) and 4 bits in 3 planes (12 bits) are set up and announced, but
// their rows only consume their data and send their breaks.
TEST(RowLayoutNotDelivered, RowsConsumedBreaksOnly) {
    struct Case {
        int bitsPerPlane, planes, bitsPerPixel;
    };
    for (const Case& c : {Case{8, 4, 32}, Case{4, 3, 12}}) {
        SCOPED_TRACE(std::to_string(c.bitsPerPlane) + " x " + std::to_string(c.planes));
        constexpr int kWidth = 5, kHeight = 3;
        const std::vector<uint32_t> pixels = fixture::PhotoPixels(kWidth, kHeight, 0xFFF, 5);
        const fixture::Image image =
            fixture::FromPixels(kWidth, kHeight, c.bitsPerPlane, c.planes, pixels);
        const Bytes file = fixture::EncodePcx(image);
        std::vector<uint32_t> rowEnds;
        uint32_t at = fixture::kPcxHeaderSize;
        for (const Bytes& row : image.rows)
            rowEnds.push_back(
                at += static_cast<uint32_t>(
                    fixture::EncodeRow(row, image.bytesPerLine, fixture::Runs::Shortest).size()));

        kit::Session s(file);
        ASSERT_EQ(s.Open(IdPcx), 0);
        ASSERT_EQ(s.Section(), 0);
        ASSERT_TRUE(s.recorder().LastBitmapInfo().has_value());
        EXPECT_EQ(s.recorder().LastBitmapInfo()->bitsPerPixel, c.bitsPerPixel);
        for (int y = 0; y < kHeight; ++y) {
            ASSERT_EQ(s.Read(), 0);
            EXPECT_EQ(s.Save().savePos, rowEnds[y]) << "row " << y;
            // The planes were loaded all the same.
            EXPECT_EQ(Hex(s.proc()->lineBuf, image.rows[y].size()), Hex(image.rows[y]));
        }
        EXPECT_EQ(s.recorder().Count(kit::Out::Scanline), 0);
        EXPECT_EQ(s.recorder().Breaks(), imagetest::SectionBreaks(kHeight, BreakFileEnd));
    }
}

// Nothing is allocated per row: the two buffers of set-up serve every row.
TEST(RowLayoutBuffers, NoAllocationPerRow) {
    const std::vector<uint32_t> pixels = fixture::PhotoPixels(450, 21, 15, 2);
    const Bytes file = fixture::EncodePcx(fixture::FromPixels(450, 21, 1, 4, pixels));
    for (const InstructionSet set : testcpu::Runnable()) {
        testcpu::Guard chosen(set);
        SCOPED_TRACE("with " + testcpu::Name(set));
        kit::DriverOptions options;
        options.policy = kit::BreakPolicy::AtFileEnd();
        kit::Session s(file, options);
        ASSERT_EQ(s.Open(IdPcx), 0);
        testheap::Guard heap;
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(testheap::Allocations(), 2);  // lineBuf and the conversion buffer
        ASSERT_EQ(s.Read(), 0);
        EXPECT_EQ(s.recorder().Count(kit::Out::Scanline), 21);
        EXPECT_EQ(testheap::Allocations(), 2);
        s.Close();
        EXPECT_EQ(testheap::LiveBlocks(), 0);
    }
}

}  // namespace
