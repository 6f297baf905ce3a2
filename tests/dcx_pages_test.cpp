// DCX files read page by page: each page a section of its own size and depth, BreakSectionEnd
// after every page but the last and BreakFileEnd after it, and each page's trailing palette
// taken from the 769 bytes before the next page's offset (the last page's from the end of the
// file).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;
using kit::Rgb;

// Which palette Build puts into a page: none, 16 colours in the header (48 bytes), or 256 colours
// after the pixel data (768 bytes).
enum class Palette { None, Header, Trailer };

struct PagePlan {
    int bitsPerPlane, planes, width, height;
    Palette palette;
};

// One encoded page beside everything the decoder must report for it. Both sides come from the same
// pixels and palette bytes, so the test compares against values that never passed through the
// decoder.
struct BuiltPage {
    Bytes bytes;
    int bitsPerPixel;
    std::vector<Rgb> palette;  // what the host must receive
    bool paletteSent;
    std::vector<Bytes> rows;
};

// Makes a page's pixels, adds the planned palette to the image, and encodes it last, because the
// palettes have to be in the image before EncodePcx runs. The seed drives both pixels and colours,
// so a page decoded with its neighbour's data shows up as a mismatch.
BuiltPage Build(const PagePlan& plan, uint32_t seed) {
    const int bits = plan.bitsPerPlane * plan.planes;
    const uint32_t maxValue = bits == 24 ? 0xFFFFFFu : (1u << bits) - 1;
    const std::vector<uint32_t> pixels =
        fixture::PhotoPixels(plan.width, plan.height, maxValue, seed);
    fixture::Image image =
        fixture::FromPixels(plan.width, plan.height, plan.bitsPerPlane, plan.planes, pixels);
    BuiltPage page;
    // The depth the host receives is the stored depth rounded up to 1, 4, 8 or 24. Four planes of
    // 1 bit give 4, and three planes of 8 bits give 24.
    page.bitsPerPixel = bits == 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    // This depends on depth alone, not on plan.palette. The cases pair Palette::None only with
    // 1-bit and 24-bit pages, where no palette is expected and page.palette stays empty.
    page.paletteSent = bits != 1 && bits != 24;
    if (plan.palette == Palette::Header) {
        // With seed 1 the first colour is (31, 34, 37) and the second (40, 43, 46); seed 2 starts
        // at 62.
        for (std::size_t i = 0; i < 48; ++i)
            image.headerPalette[i] = static_cast<uint8_t>(seed * 31 + i * 3);
        for (std::size_t i = 0; i < 16; ++i)
            page.palette.push_back({image.headerPalette[3 * i], image.headerPalette[3 * i + 1],
                                    image.headerPalette[3 * i + 2]});
    }
    if (plan.palette == Palette::Trailer) {
        // The i / 7 term keeps the bytes from repeating every 256: with seed 1, byte 0 is 17 but
        // byte 256 is 53. A palette read from a shifted position therefore does not match.
        std::array<uint8_t, 768> trailer{};
        for (std::size_t i = 0; i < trailer.size(); ++i)
            trailer[i] = static_cast<uint8_t>(seed * 17 + i * 5 + i / 7);
        image.trailer = trailer;
        for (std::size_t i = 0; i < 256; ++i)
            page.palette.push_back({trailer[3 * i], trailer[3 * i + 1], trailer[3 * i + 2]});
    }
    page.bytes = fixture::EncodePcx(image);
    page.rows = imagetest::PackedRows(pixels, plan.width, plan.height, page.bitsPerPixel);
    return page;
}

struct DcxCase {
    const char* name;
    std::vector<PagePlan> pages;
};
void PrintTo(const DcxCase& c, std::ostream* out) {
    *out << c.name;
}

// Neighbouring pages differ in size, and mostly in depth and palette kind too, so state left over
// from the page before would show in the next one's checks.
const DcxCase kDcxCases[] = {
    {"OnePage", {{8, 1, 23, 5, Palette::Trailer}}},
    {"TwoPages", {{1, 4, 45, 21, Palette::Header}, {8, 3, 9, 33, Palette::None}}},
    {"TwoTrailerPages", {{8, 1, 23, 11, Palette::Trailer}, {8, 1, 6, 2, Palette::Trailer}}},
    {"FivePages",
     {{8, 1, 5, 3, Palette::Trailer},
      {1, 1, 70, 9, Palette::None},
      {8, 1, 11, 1, Palette::Trailer},
      {1, 4, 9, 2, Palette::Header},
      {8, 1, 7, 2, Palette::Trailer}}},
};

class DcxPages : public testing::TestWithParam<std::tuple<DcxCase, uint32_t>> {};

TEST_P(DcxPages, PageByPage) {
    const auto& [c, readSize] = GetParam();
    std::vector<BuiltPage> pages;
    std::vector<Bytes> pageBytes;
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        // Seeds start at 1 and differ for each page.
        pages.push_back(Build(c.pages[i], static_cast<uint32_t>(i + 1)));
        pageBytes.push_back(pages.back().bytes);
    }
    const Bytes file = fixture::EncodeDcx(pageBytes);

    // The same file is decoded under both policies, stopping at each row or only at the section's
    // end; pages, rows and breaks must come out the same.
    for (const kit::BreakPolicy& policy :
         {kit::BreakPolicy::AfterEveryRow(), kit::BreakPolicy::AtSectionEnd()}) {
        kit::DriverOptions options;
        options.bytesPerRead = readSize;
        options.policy = policy;
        const kit::Decoded d = kit::DecodeAll(file, IdDcx, options);
        EXPECT_EQ(d.end, kit::End::FileEnd);
        // An assertion, because the loop below indexes d.pages by the expected count.
        ASSERT_EQ(d.pages.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i) +
                         (policy.onRow ? ", a row per read" : ", a page per read"));
            const kit::Page& got = d.pages[i];
            const PagePlan& plan = c.pages[i];
            EXPECT_EQ(got.sectionAnswer, 0);
            ASSERT_TRUE(got.info.has_value());
            EXPECT_EQ(got.info->width, plan.width);
            EXPECT_EQ(got.info->height, plan.height);
            EXPECT_EQ(got.info->bitsPerPixel, pages[i].bitsPerPixel);
            EXPECT_EQ(got.paletteSent, pages[i].paletteSent);
            EXPECT_EQ(got.palette, pages[i].palette);
            EXPECT_EQ(got.rows, pages[i].rows);
            const bool last = i + 1 == pages.size();
            EXPECT_EQ(got.breaks,
                      imagetest::SectionBreaks(plan.height, last ? BreakFileEnd : BreakSectionEnd));
        }
        // The section number ends one past the last zero-based page: 5 for FivePages, whose last
        // index is 4.
        EXPECT_EQ(d.last.section, static_cast<int16_t>(pages.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DcxPages,
                         testing::Combine(testing::ValuesIn(kDcxCases),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

// The number of sections is learnt page by page: set-up of a page that has a successor makes
// it known, and the count never shrinks when the host goes back to an earlier page.
TEST(DcxSectionCount, GrowsPageByPage) {
    std::vector<Bytes> pageBytes;
    // Five small 1-bit pages, 8 to 12 pixels wide, with 1, 2, 1, 2 and 1 rows.
    for (int i = 0; i < 5; ++i)
        pageBytes.push_back(Build({1, 1, 8 + i, 1 + i % 2, Palette::None}, i).bytes);
    kit::Session s(fixture::EncodeDcx(pageBytes));
    ASSERT_EQ(s.Open(IdDcx), 0);
    SaveBlock firstPage{};
    for (int page = 0; page < 5; ++page) {
        ASSERT_EQ(s.Section(), 0);
        // The expected counts are 2, 3, 4, 5, 5: each set-up reveals one more page until the last,
        // which has no successor.
        EXPECT_EQ(s.proc()->sectionCount, std::min(page + 2, 5)) << "page " << page;
        // Saved after page 0's set-up and before its first read, so the later restore has to come
        // back from page 4 to page 0.
        if (page == 0) firstPage = s.Save();
        // Reads until a break other than BreakRow, which finishes the page before the next Section
        // call.
        do {
            ASSERT_EQ(s.Read(), 0);
        } while (s.LastBreak() == BreakRow);
    }
    EXPECT_EQ(s.LastBreak(), BreakFileEnd);
    ASSERT_EQ(s.Restore(firstPage), 0);
    EXPECT_EQ(s.proc()->sectionCount, 5);
    // Page 0 begins right after the DCX header of seven 4-byte words: the file mark, five page
    // offsets and the zero that ends the list, 28 bytes in all.
    EXPECT_EQ(s.proc()->pageStart, 4u * 7);
}

}  // namespace
