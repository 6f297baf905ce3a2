// The whole host protocol through the routine table, as the test driver runs it: a file read
// from end to end gives the same rows however it is read, paused, resumed or taken down and up.
#include "tests/kit/protocol_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/fixture_builder.h"

namespace {

using kit::Bytes;

// An 8-bit palette image with its 256 colours after the rows.
fixture::Image Palette8(int width, int height, uint32_t seed) {
    // The seed feeds both the pixels and the colours, so images built with different seeds differ
    // in palette as well as rows.
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255, seed));
    // The trailer has to exist before the loop below asks for its size. Colour bytes wrap at 256:
    // with seed 1, index 51 gives 256, stored as 0.
    image.trailer.emplace();
    for (std::size_t i = 0; i < image.trailer->size(); ++i)
        (*image.trailer)[i] = static_cast<uint8_t>(i * 5 + seed);
    return image;
}

// The rows a host receives for an 8-bit image: the first `width` bytes of each stored row.
std::vector<Bytes> Rows8(const fixture::Image& image) {
    std::vector<Bytes> rows;
    // Needs at least width() bytes in every stored row; a shorter one would be read past its end.
    for (const Bytes& r : image.rows) rows.emplace_back(r.begin(), r.begin() + image.width());
    return rows;
}

// One break per row: the last row carries `last` in place of BreakRow, so Breaks(3, BreakFileEnd)
// is BreakRow, BreakRow, BreakFileEnd. The height must be at least 1, since height - 1 is
// converted to an unsigned size.
std::vector<intptr_t> Breaks(int height, intptr_t last) {
    std::vector<intptr_t> breaks(static_cast<std::size_t>(height - 1), BreakRow);
    breaks.push_back(last);
    return breaks;
}

TEST(ProtocolDriver, DecodesAPcxFileEndToEnd) {
    testheap::Guard heap;
    const fixture::Image image = Palette8(5, 3, 1);
    const kit::Decoded d = kit::DecodeAll(fixture::EncodePcx(image), IdPcx);

    EXPECT_EQ(d.end, kit::End::FileEnd);
    EXPECT_EQ(d.openAnswer, 0);
    EXPECT_EQ(d.openInfo.kind, OpenInfoKind);
    EXPECT_EQ(d.openInfo.revision, OpenInfoRevision);
    EXPECT_STREQ(d.openInfo.name, "PCX");
    ASSERT_EQ(d.pages.size(), 1u);
    const kit::Page& page = d.pages[0];
    EXPECT_EQ(page.sectionAnswer, 0);
    ASSERT_TRUE(page.info);
    EXPECT_EQ(page.info->width, 5);
    EXPECT_EQ(page.info->height, 3);
    EXPECT_EQ(page.info->bitsPerPixel, 8);
    EXPECT_EQ(page.info->imageFlags, ImagePalette);
    ASSERT_EQ(page.palette.size(), 256u);
    // Colour 1 is trailer bytes 3 to 5, which seed 1 makes 16, 21 and 26; a palette read from one
    // byte too early or too late would not match.
    EXPECT_EQ(page.palette[1],
              (kit::Rgb{(*image.trailer)[3], (*image.trailer)[4], (*image.trailer)[5]}));
    EXPECT_EQ(page.rows, Rows8(image));
    EXPECT_EQ(page.breaks, Breaks(3, BreakFileEnd));
    EXPECT_EQ(page.readAnswers, (std::vector<intptr_t>{0, 0, 0})) << "one row per read";
    // After the end of the file the position has counted all 3 rows, and section is 1 after a
    // single page.
    EXPECT_EQ(d.last.row, 3);
    EXPECT_EQ(d.last.section, 1);
    // Checked while `image` and `d` still own their vectors, so the count has to leave those out
    // and cover only blocks taken through the test heap.
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(ProtocolDriver, DcxPagesAreSectionsOfTheirOwn) {
    const fixture::Image first = Palette8(4, 2, 2), second = Palette8(3, 1, 3);
    const Bytes file = fixture::EncodeDcx({fixture::EncodePcx(first), fixture::EncodePcx(second)});
    const kit::Decoded d = kit::DecodeAll(file, IdDcx);
    EXPECT_EQ(d.end, kit::End::FileEnd);
    EXPECT_STREQ(d.openInfo.name, "DCX");
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[0].rows, Rows8(first));
    // A page's last row reports the end of its section instead of a row break, and only the last
    // page reports the end of the file.
    EXPECT_EQ(d.pages[0].breaks, Breaks(2, BreakSectionEnd));
    EXPECT_EQ(d.pages[1].rows, Rows8(second));
    EXPECT_EQ(d.pages[1].breaks, Breaks(1, BreakFileEnd));
}

TEST(ProtocolDriver, AnAnswerOfZeroToRowsReadsASectionPerCall) {
    const fixture::Image first = Palette8(4, 5, 4), second = Palette8(3, 4, 5);
    const Bytes file = fixture::EncodeDcx({fixture::EncodePcx(first), fixture::EncodePcx(second)});
    kit::DriverOptions options;
    options.policy = kit::BreakPolicy::AtSectionEnd();
    const kit::Decoded d = kit::DecodeAll(file, IdDcx, options);
    ASSERT_EQ(d.pages.size(), 2u);
    // With a stop at each row these would be 5 and 4 answers; here one read call brings all the
    // rows of its page.
    EXPECT_EQ(d.pages[0].readAnswers.size(), 1u);
    EXPECT_EQ(d.pages[1].readAnswers.size(), 1u);
    EXPECT_EQ(d.pages[0].rows, Rows8(first));
    EXPECT_EQ(d.pages[1].rows, Rows8(second));
}

struct ReadingCase {
    uint32_t bytesPerRead;
    // Rows between two pauses; 0 reads straight through.
    int pauseEvery;
    bool bounce;
    // Rows read beyond a pause and then forgotten when the position is restored; they must not
    // turn up twice in the result.
    int lookahead;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadingCase; otherwise a failure shows the parameter as raw bytes.
void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << "read " << kit::ReadSizeName(c.bytesPerRead) << ", pause every " << c.pauseEvery
         << (c.bounce ? ", down and up" : "") << ", look ahead " << c.lookahead;
}

class ProtocolDriverReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ProtocolDriverReading, GivesTheRowsOfAStraightRead) {
    const ReadingCase& c = GetParam();
    // Two pages, the first longer than one stream buffer.
    const fixture::Image first = Palette8(300, 20, 6), second = Palette8(7, 6, 7);
    // The first page has 300 x 20 = 6000 pixels against a 2048-byte stream buffer, so pauses in it
    // fall before and after refills.
    const Bytes file = fixture::EncodeDcx({fixture::EncodePcx(first), fixture::EncodePcx(second)});
    testheap::Guard heap;
    kit::DriverOptions options;
    options.bytesPerRead = c.bytesPerRead;
    options.pauseEvery = c.pauseEvery;
    options.bounce = c.bounce;
    options.lookahead = c.lookahead;
    const kit::Decoded d = kit::DecodeAll(file, IdDcx, options);
    EXPECT_EQ(d.end, kit::End::FileEnd);
    ASSERT_EQ(d.pages.size(), 2u);
    // Compared with the fixture's own rows, not with another decode, so a mistake common to all
    // ways of reading still shows.
    EXPECT_EQ(d.pages[0].rows, Rows8(first));
    EXPECT_EQ(d.pages[0].breaks, Breaks(20, BreakSectionEnd));
    EXPECT_EQ(d.pages[1].rows, Rows8(second));
    EXPECT_EQ(d.pages[1].breaks, Breaks(6, BreakFileEnd));
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

std::vector<ReadingCase> ReadingCases() {
    std::vector<ReadingCase> cases;
    for (uint32_t size : kit::kReadSizes) {
        cases.push_back({size, 0, false, 0});
        cases.push_back({size, 1, false, 0});
        cases.push_back({size, 1, true, 0});
        // Looking ahead 4 rows with a pause every 3 runs past the next pause point, so rows near
        // it are read more than once.
        cases.push_back({size, 3, true, 4});
        // 25 rows are more than the first page's 20, so the look-ahead asks for more than that
        // page can give.
        cases.push_back({size, 1, false, 25});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, ProtocolDriverReading, ::testing::ValuesIn(ReadingCases()),
                         [](const auto& info) {
                             const ReadingCase& c = info.param;
                             // Test names must be unique and free of spaces and punctuation.
                             // "Bounce" is all that tells the second and third case of each size
                             // apart.
                             return "Read" + kit::ReadSizeName(c.bytesPerRead) + "Pause" +
                                    std::to_string(c.pauseEvery) + (c.bounce ? "Bounce" : "") +
                                    "Ahead" + std::to_string(c.lookahead);
                         });

TEST(ProtocolDriver, AHeightThatNeverComesEndsAtTheBreakLimit) {
    testheap::Guard heap;
    fixture::Image image = Palette8(4, 1, 8);
    image.yMax = 0xFFFF;  // height 65536 taken to 16 bits: 0
    kit::DriverOptions options;
    // A height of 0 gives the row count no end to reach here, so this limit stops the read. Only
    // one row is stored, yet all 500 breaks are expected.
    options.maxBreaks = 500;
    const kit::Decoded d = kit::DecodeAll(fixture::EncodePcx(image), IdPcx, options);
    EXPECT_EQ(d.end, kit::End::BreakLimit);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].breaks.size(), 500u);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(ProtocolDriver, AFileOfNoKnownTypeDeliversNoRow) {
    testheap::Guard heap;
    const kit::Decoded d = kit::DecodeAll(Bytes(200, 0x42), 1234);
    // The unknown type shows up at the first read, not at opening: the open info is still filled
    // in, with an empty name, and one page is recorded without rows.
    EXPECT_EQ(d.end, kit::End::ReadFailed);
    EXPECT_EQ(d.openInfo.kind, OpenInfoKind);
    EXPECT_EQ(d.openInfo.name[0], '\0');
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.pages[0].rows.empty());
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(ProtocolDriver, NoMemoryForTheInstanceEndsAtOnce) {
    testheap::Guard heap;
    for (int successes : {0, 1}) {  // the record, then the stream
        // With 0 the first allocation fails; with 1 the second does, and the block already taken
        // must be given back. The fixture below is built with the failure already armed, so
        // ordinary vectors must not be affected by it.
        testheap::FailAfter(successes);
        const kit::Decoded d = kit::DecodeAll(fixture::EncodePcx(Palette8(2, 2, 9)), IdPcx);
        EXPECT_EQ(d.end, kit::End::NoInstance);
        EXPECT_TRUE(d.pages.empty());
        EXPECT_EQ(testheap::LiveBlocks(), 0);
        testheap::Reset();
    }
}

TEST(ProtocolDriver, SeveralFilesOnSeveralThreadsKeepTheirOwnRows) {
    std::vector<fixture::Image> images;
    for (uint32_t t = 0; t < 4; ++t)
        images.push_back(Palette8(40 + static_cast<int>(t), 30, 10 + t));
    // Sized before the threads start, so each writes its own element without a lock and nothing is
    // reallocated under them. Widths of 40 to 43 make rows that stray between threads differ in
    // length too.
    std::vector<kit::Decoded> results(images.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < images.size(); ++t)
        threads.emplace_back(
            [&, t] { results[t] = kit::DecodeAll(fixture::EncodePcx(images[t]), IdPcx); });
    // Joining comes before any result is read, and a thread destroyed while still joinable would
    // end the program.
    for (std::thread& th : threads) th.join();
    for (std::size_t t = 0; t < images.size(); ++t) {
        ASSERT_EQ(results[t].pages.size(), 1u);
        EXPECT_EQ(results[t].pages[0].rows, Rows8(images[t])) << "thread " << t;
    }
}

TEST(DetectFileId, ChoosesByContentAsAHostDoes) {
    EXPECT_EQ(kit::DetectFileId(fixture::EncodePcx(Palette8(1, 1, 1))), IdPcx);
    // A container without pages is still recognised, so the choice cannot depend on a page being
    // there.
    EXPECT_EQ(kit::DetectFileId(fixture::EncodeDcx({})), IdDcx);
    EXPECT_EQ(kit::DetectFileId(fixture::EncodeSnapshot(Palette8(1, 1, 1))), IdSnapshot);
    // Input of one byte, or none, must give 0, the answer for no known type.
    EXPECT_EQ(kit::DetectFileId(Bytes{'S'}), 0);
    EXPECT_EQ(kit::DetectFileId(Bytes{}), 0);
}

}  // namespace
