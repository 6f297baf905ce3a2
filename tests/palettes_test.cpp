// The colours a palette section sends right after its BitmapInfo: the three built-in palettes,
// the 16 colours of the PCX header and the 256 colours behind the image data, and the sections
// that send none.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;
using kit::Out;
using kit::Rgb;

std::vector<Rgb> ColorsOf(const uint8_t* bytes, std::size_t entries) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < entries; ++i)
        colors.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return colors;
}

// The calls of a section start: kind, bitmap, and the palette with `colors` entries, if sent.
std::vector<Out> SectionStart(int colors) {
    std::vector<Out> kinds = {Out::SectionKind, Out::BitmapInfo};
    if (colors < 0) return kinds;
    kinds.push_back(Out::PaletteBegin);
    kinds.insert(kinds.end(), static_cast<std::size_t>(colors), Out::PaletteColor);
    kinds.push_back(Out::PaletteEnd);
    return kinds;
}

const std::vector<Rgb> kEight = {{0, 0, 0},   {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                 {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

// Here the low bit of the entry number is red, not blue.
const std::vector<Rgb> kDefault16 = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

struct BuiltInCase {
    const char* name;
    uint16_t fileId;
    int bitsPerPlane, planes, version;
    const std::vector<Rgb>* colors;
};
void PrintTo(const BuiltInCase& c, std::ostream* out) {
    *out << c.name;
}

const BuiltInCase kBuiltInCases[] = {
    {"Eight_Pcx1x3", IdPcx, 1, 3, 5, &kEight},
    {"Eight_Pcx1x3Version3", IdPcx, 1, 3, 3, &kEight},
    {"Eight_Snapshot1x3", IdSnapshot, 1, 3, 0, &kEight},
    {"Default16_Pcx1x4Version3", IdPcx, 1, 4, 3, &kDefault16},
    {"Default16_Pcx8x1Version3", IdPcx, 8, 1, 3, &kDefault16},
    {"Default16_Pcx2x1Version3", IdPcx, 2, 1, 3, &kDefault16},
    {"Default16_Snapshot1x4", IdSnapshot, 1, 4, 0, &kDefault16},
};

class BuiltInPalette : public testing::TestWithParam<BuiltInCase> {};

// The built-in palettes are sent in full and leave the stream at the first scanline; the
// header's own colours are not read.
TEST_P(BuiltInPalette, ColoursInIndexOrder) {
    const BuiltInCase& c = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = c.bitsPerPlane;
    h.planes = c.planes;
    h.version = c.version;
    h.width = 8;
    fixture::Image image = imagetest::ImageOf(h);
    image.headerPalette.fill(0x77);
    Bytes file = c.fileId == IdSnapshot ? imagetest::SnapshotFile(h) : fixture::PcxHeader(image);
    kit::Session s(file);
    ASSERT_EQ(s.Open(c.fileId), 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.recorder().Kinds(), SectionStart(static_cast<int>(c.colors->size())));
    EXPECT_EQ(s.recorder().PaletteColors(), *c.colors);
    EXPECT_EQ(s.Save().savePos,
              c.fileId == IdSnapshot ? fixture::kSnapshotHeaderSize : fixture::kPcxHeaderSize);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltInPalette, testing::ValuesIn(kBuiltInCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltInPalette, Default256) {
    imagetest::Header h;
    h.width = 4;
    kit::Session s(imagetest::SnapshotFile(h));
    ASSERT_EQ(s.Open(IdSnapshot), 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.recorder().Kinds(), SectionStart(256));
    const std::vector<Rgb> p = s.recorder().PaletteColors();
    ASSERT_EQ(p.size(), 256u);

    const std::vector<Rgb> first10 = {{0, 0, 0},   {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                      {128, 0, 0}, {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                      {0, 0, 0},   {0, 0, 0}};
    EXPECT_EQ(std::vector<Rgb>(p.begin(), p.begin() + 10), first10);
    const int greys[] = {13,  26,  40,  53,  67,  80,  93,  107, 120,
                         134, 147, 161, 174, 187, 201, 214, 228, 241};
    for (int k = 0; k < 18; ++k) {
        const uint8_t v = static_cast<uint8_t>(greys[k]);
        EXPECT_EQ(p[10 + k], (Rgb{v, v, v})) << "entry " << 10 + k;
    }
    // The cube: blue in the outer loop, red in the inner one, corners left out.
    const std::pair<int, Rgb> cube[] = {
        {28, {51, 0, 0}},   {31, {204, 0, 0}},     {32, {0, 51, 0}},
        {37, {255, 51, 0}}, {56, {51, 255, 0}},    {60, {0, 0, 51}},
        {67, {51, 51, 51}}, {232, {51, 255, 255}}, {235, {204, 255, 255}}};
    for (const auto& [index, color] : cube) EXPECT_EQ(p[index], color) << "entry " << index;
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 28; i <= 235; ++i) {
        const Rgb& c = p[i];
        for (int v : {c.red, c.green, c.blue}) EXPECT_EQ(v % 51, 0) << "entry " << i;
        auto full = [](int v) { return v == 0 || v == 255; };
        EXPECT_FALSE(full(c.red) && full(c.green) && full(c.blue)) << "corner at entry " << i;
        seen.insert({c.red, c.green, c.blue});
    }
    EXPECT_EQ(seen.size(), 208u);  // every other colour of the 6 x 6 x 6 cube, each once
    for (int i = 236; i <= 247; ++i) EXPECT_EQ(p[i], (Rgb{0, 0, 0})) << "entry " << i;
    const std::vector<Rgb> last8 = {{128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    EXPECT_EQ(std::vector<Rgb>(p.begin() + 248, p.end()), last8);
}

// ---- Palettes read from the file ------------------------------------------------------------

std::array<uint8_t, 48> HeaderColours() {
    std::array<uint8_t, 48> bytes{};
    bytes[0] = 0x00, bytes[1] = 0x80, bytes[2] = 0xFF;
    for (std::size_t i = 3; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
    return bytes;
}

std::array<uint8_t, 768> TrailerColours() {
    std::array<uint8_t, 768> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// Header colours are taken as they stand, 00 80 FF giving (0, 128, 255), and the first row is
// still read from just after the header, although the palette read moved the stream.
TEST(FilePalette, HeaderSixteen) {
    struct Case {
        int bitsPerPlane, planes;
    };
    for (const Case& c : {Case{1, 4}, Case{1, 2}, Case{2, 1}, Case{4, 1}, Case{8, 4}}) {
        SCOPED_TRACE(std::to_string(c.bitsPerPlane) + " x " + std::to_string(c.planes));
        const int width = 9;
        const int bits = c.bitsPerPlane * c.planes;
        const uint32_t maxValue = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        const std::vector<uint32_t> pixels = fixture::PhotoPixels(width, 3, maxValue, 4);
        fixture::Image image = fixture::FromPixels(width, 3, c.bitsPerPlane, c.planes, pixels);
        image.headerPalette = HeaderColours();
        for (uint32_t readSize : kit::kReadSizes) {
            kit::DriverOptions options;
            options.bytesPerRead = readSize;
            const kit::Decoded d = kit::DecodeAll(fixture::EncodePcx(image), IdPcx, options);
            ASSERT_EQ(d.pages.size(), 1u);
            EXPECT_EQ(d.pages[0].palette, ColorsOf(image.headerPalette.data(), 16));
            EXPECT_EQ(d.pages[0].palette[0], (Rgb{0, 128, 255}));
            if (bits <= 4) {
                EXPECT_EQ(d.pages[0].rows, imagetest::PackedRows(pixels, width, 3, 4));
            }
            EXPECT_EQ(d.end, kit::End::FileEnd);
        }
    }
}

fixture::Image EightBitImage(int width, int height, uint32_t seed) {
    return fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
}

std::vector<Bytes> RowsOf(const fixture::Image& image, int width) {
    std::vector<Bytes> rows;
    for (const Bytes& row : image.rows) rows.emplace_back(row.begin(), row.begin() + width);
    return rows;
}

TEST(FilePalette, TrailingTwoFiftySix) {
    fixture::Image image = EightBitImage(23, 11, 9);
    image.trailer = TrailerColours();
    for (uint32_t readSize : kit::kReadSizes) {
        kit::DriverOptions options;
        options.bytesPerRead = readSize;
        const kit::Decoded d = kit::DecodeAll(fixture::EncodePcx(image), IdPcx, options);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(d.pages[0].palette, ColorsOf(image.trailer->data(), 256));
        EXPECT_EQ(d.pages[0].rows, RowsOf(image, 23));
    }
}

// Without the marker byte 12 the block is no palette: the host gets an empty one, and the rows
// still start right after the header. The same when the image is too short to hold a block.
TEST(FilePalette, TrailerWithoutMarkerIsEmpty) {
    fixture::Image image = EightBitImage(23, 11, 9);
    image.trailer = TrailerColours();
    Bytes wrongMarker = fixture::EncodePcx(image);
    wrongMarker[wrongMarker.size() - fixture::kTrailerSize] = 0x0A;
    image.trailer.reset();
    fixture::Image tiny = EightBitImage(3, 2, 1);
    const std::pair<const char*, Bytes> files[] = {
        {"marker 0x0A", wrongMarker},
        {"shorter than a palette block", fixture::EncodePcx(tiny)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        kit::Session s(file, kit::DriverOptions{});
        ASSERT_EQ(s.Open(IdPcx), 0);
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(s.recorder().Kinds(), SectionStart(0));
        EXPECT_EQ(s.Save().savePos, fixture::kPcxHeaderSize);
    }
    const kit::Decoded d = kit::DecodeAll(wrongMarker, IdPcx);
    EXPECT_EQ(d.pages[0].rows, RowsOf(image, 23));
}

// A file cut inside its trailing palette: the last 769 bytes now begin in the image data, so
// no marker is found and the palette is empty.
TEST(FilePalette, TrailerCutShortInPcx) {
    fixture::Image image = fixture::FromPixels(8, 8, 8, 1, std::vector<uint32_t>(64, 5));
    image.trailer = TrailerColours();
    const Bytes full = fixture::EncodePcx(image);
    const Bytes file = fixture::Truncate(full, full.size() - 10);
    const kit::Decoded d = kit::DecodeAll(file, IdPcx);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.pages[0].paletteSent);
    EXPECT_TRUE(d.pages[0].palette.empty());
    EXPECT_EQ(d.pages[0].rows, RowsOf(image, 8));
}

// A DCX page whose end, the next page's offset, lies past the end of the file: its palette is
// sent in full, every value past the end of the data as 255.
TEST(FilePalette, TrailerCutShortInDcxPage) {
    fixture::Image image = EightBitImage(5, 2, 3);
    image.trailer = TrailerColours();
    const Bytes page = fixture::EncodePcx(image);
    constexpr uint32_t kPageStart = 16;
    Bytes file;
    fixture::PutLe32(file, 0, fixture::kDcxMagic);
    fixture::PutLe32(file, 4, kPageStart);
    fixture::PutLe32(file, 8, kPageStart + static_cast<uint32_t>(page.size()));
    fixture::PutLe32(file, 12, 0);
    constexpr std::size_t kPaletteBytesKept = 600;
    file.insert(file.end(), page.begin(), page.end() - (768 - kPaletteBytesKept));

    std::vector<Rgb> expected = ColorsOf(image.trailer->data(), kPaletteBytesKept / 3);
    expected.resize(256, Rgb{255, 255, 255});
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdDcx), 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.recorder().PaletteColors(), expected);
    ASSERT_EQ(s.Read(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.recorder().Rows(), RowsOf(image, 5));
    EXPECT_EQ(s.LastBreak(), BreakSectionEnd);
    // The page the table promises is not there.
    EXPECT_EQ(s.Section(), -1);
}

// The end of the file is learnt once per section: a second start of the same section sends the
// same palette without seeking to the end again.
TEST(FilePalette, EndOfFileLearntOnce) {
    fixture::Image image = EightBitImage(4, 2, 5);
    image.trailer = TrailerColours();
    const Bytes file = fixture::EncodePcx(image);
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdPcx), 0);
    auto seeksToEnd = [&] {
        int n = 0;
        for (const kit::HostCall& call : s.file().Calls(kit::HostOp::Seek))
            n += call.whence == SeekEnd;
        return n;
    };
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(seeksToEnd(), 1);
    EXPECT_EQ(s.proc()->pageEnd, file.size());
    const std::vector<Rgb> first = s.recorder().PaletteColors();
    EXPECT_EQ(first, ColorsOf(image.trailer->data(), 256));
    s.recorder().Clear();
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(seeksToEnd(), 1);
    EXPECT_EQ(s.recorder().Kinds(), SectionStart(256));
    EXPECT_EQ(s.recorder().PaletteColors(), first);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.recorder().Rows(), std::vector<Bytes>{RowsOf(image, 4)[0]});
}

// ---- Sections that send no colours ------------------------------------------------------------

struct NoColourCase {
    const char* name;
    uint16_t fileId;
    int bitsPerPlane, planes, paletteInfo;
    bool paletteCalls;  // begin and end with nothing between
};
void PrintTo(const NoColourCase& c, std::ostream* out) {
    *out << c.name;
}

const NoColourCase kNoColourCases[] = {
    {"Grey8", IdPcx, 8, 1, 2, false},
    {"Grey4", IdPcx, 4, 1, 2, false},
    {"OneBit", IdPcx, 1, 1, 1, false},
    {"Rgb8x3", IdPcx, 8, 3, 1, false},
    {"Rgb16x1", IdPcx, 16, 1, 1, false},
    {"SnapshotOneBit", IdSnapshot, 1, 1, 0, false},
    {"SnapshotRgb", IdSnapshot, 8, 3, 0, false},
    {"SnapshotFourBitsPalNone", IdSnapshot, 4, 1, 0, true},
    {"SnapshotTwoBitsPalNone", IdSnapshot, 2, 1, 0, true},
};

class NoColours : public testing::TestWithParam<NoColourCase> {};

TEST_P(NoColours, SectionStartCalls) {
    const NoColourCase& c = GetParam();
    imagetest::Header h;
    h.bitsPerPlane = c.bitsPerPlane;
    h.planes = c.planes;
    h.paletteInfo = c.paletteInfo;
    h.width = 4;
    const Bytes file = c.fileId == IdSnapshot ? imagetest::SnapshotFile(h) : imagetest::PcxFile(h);
    kit::Session s(file);
    ASSERT_EQ(s.Open(c.fileId), 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.recorder().Kinds(), SectionStart(c.paletteCalls ? 0 : -1));
}

INSTANTIATE_TEST_SUITE_P(Table, NoColours, testing::ValuesIn(kNoColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
