// Pausing and resuming: a position taken with VwStreamTell and VwGetData between any two rows,
// given back to a fresh instance with VwSetData and VwStreamSeek, or to the same instance after
// VwLocalDown and VwLocalUp, leads to exactly the rows and breaks of a read without pauses.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;

struct ResumeCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
};
void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes Pcx(int bitsPerPlane, int planes, int width, int height, bool trailer = false,
          bool header = false) {
    const int bits = bitsPerPlane * planes;
    const uint32_t maxValue = bits == 24 ? 0xFFFFFFu : (1u << bits) - 1;
    fixture::Image image =
        fixture::FromPixels(width, height, bitsPerPlane, planes,
                            fixture::PhotoPixels(width, height, maxValue, width + height));
    if (trailer) {
        std::array<uint8_t, 768> colours{};
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = static_cast<uint8_t>(i * 3 + 1);
        image.trailer = colours;
    }
    if (header) {
        for (std::size_t i = 0; i < image.headerPalette.size(); ++i)
            image.headerPalette[i] = static_cast<uint8_t>(i * 5);
    }
    return fixture::EncodePcx(image);
}

Bytes Snapshot(int bitsPerPlane, int planes, int width, int height) {
    const uint32_t maxValue = (1u << (bitsPerPlane * planes)) - 1;
    return fixture::EncodeSnapshot(fixture::FromPixels(
        width, height, bitsPerPlane, planes, fixture::PhotoPixels(width, height, maxValue, 11)));
}

std::vector<ResumeCase> ResumeCases() {
    return {
        {"Pcx8BitTrailer", Pcx(8, 1, 23, 11, true), IdPcx},
        {"Pcx1x4Header", Pcx(1, 4, 45, 21, false, true), IdPcx},
        {"Pcx24Bit", Pcx(8, 3, 9, 33), IdPcx},
        {"PcxRowsWiderThanBuffer", Pcx(8, 1, 3000, 4, true), IdPcx},
        {"Dcx3Pages",
         fixture::EncodeDcx({Pcx(8, 1, 5, 3, true), Pcx(1, 4, 9, 4, false, true), Pcx(8, 3, 3, 2)}),
         IdDcx},
        {"Snapshot8x1", Snapshot(8, 1, 13, 6), IdSnapshot},
        {"Snapshot1x4", Snapshot(1, 4, 9, 5), IdSnapshot},
    };
}

// The rows and breaks of a read without pauses, one break per row.
struct Flat {
    std::vector<Bytes> rows;
    std::vector<intptr_t> breaks;
};

Flat Uninterrupted(const Bytes& file, uint16_t fileId) {
    const kit::Decoded d = kit::DecodeAll(file, fileId);
    Flat flat;
    for (const kit::Page& page : d.pages) {
        flat.rows.insert(flat.rows.end(), page.rows.begin(), page.rows.end());
        flat.breaks.insert(flat.breaks.end(), page.breaks.begin(), page.breaks.end());
    }
    return flat;
}

// Reads on from wherever the session stands to the end of the file, starting each section that
// follows a BreakSectionEnd.
void ReadToEnd(kit::Session& s) {
    for (int guard = 0; guard < 10000; ++guard) {
        ASSERT_EQ(s.Read(), 0);
        if (s.LastBreak() == BreakFileEnd) return;
        if (s.LastBreak() == BreakSectionEnd) {
            ASSERT_EQ(s.Section(), 0);
        }
    }
    FAIL() << "no end of file";
}

struct Pause {
    SaveBlock at;
    std::size_t nextRow;  // index of the next row in the uninterrupted read
    BitmapInfo info;      // the description the host holds at that point
};

class PauseResume : public testing::TestWithParam<std::tuple<ResumeCase, uint32_t>> {};

// Positions after every row that has a successor in its section, and at the start of every
// section, each resumed on a fresh instance.
TEST_P(PauseResume, EveryPositionOnFreshInstance) {
    const auto& [c, readSize] = GetParam();
    const Flat expected = Uninterrupted(c.file, c.fileId);
    ASSERT_FALSE(expected.rows.empty());
    kit::DriverOptions options;
    options.bytesPerRead = readSize;

    std::vector<Pause> pauses;
    {
        kit::Session s(c.file, options);
        ASSERT_EQ(s.Open(c.fileId), 0);
        std::size_t delivered = 0;
        for (bool more = true; more;) {
            ASSERT_EQ(s.Section(), 0);
            pauses.push_back({s.Save(), delivered, s.proc()->bitmapInfo});
            for (;;) {
                ASSERT_EQ(s.Read(), 0);
                ++delivered;
                if (s.LastBreak() != BreakRow) {
                    more = s.LastBreak() == BreakSectionEnd;
                    break;
                }
                pauses.push_back({s.Save(), delivered, s.proc()->bitmapInfo});
            }
        }
        EXPECT_EQ(s.recorder().Rows(), expected.rows);
    }

    for (const Pause& p : pauses) {
        SCOPED_TRACE("resumed at row " + std::to_string(p.at.row) + " of section " +
                     std::to_string(p.at.section) + ", byte " + std::to_string(p.at.savePos));
        kit::Session t(c.file, options);
        ASSERT_EQ(t.Open(c.fileId), 0);
        ASSERT_EQ(t.Restore(p.at), 0);
        EXPECT_TRUE(t.recorder().calls.empty());  // seeking announces nothing
        imagetest::RememberBitmapInfo(t.recorder(), p.info);
        ReadToEnd(t);
        EXPECT_EQ(t.recorder().Rows(),
                  std::vector<Bytes>(expected.rows.begin() + static_cast<std::ptrdiff_t>(p.nextRow),
                                     expected.rows.end()));
        EXPECT_EQ(
            t.recorder().Breaks(),
            std::vector<intptr_t>(expected.breaks.begin() + static_cast<std::ptrdiff_t>(p.nextRow),
                                  expected.breaks.end()));
    }
}

// A pause after every row, the instance taken down and brought up again each time, with rows
// read ahead and forgotten before going back; and pauses now and then without the bounce.
TEST_P(PauseResume, DownAndUpBetweenRows) {
    const auto& [c, readSize] = GetParam();
    const Flat expected = Uninterrupted(c.file, c.fileId);
    struct Plan {
        int every;
        bool bounce;
        int lookahead;
    };
    for (const Plan& plan :
         {Plan{1, true, 0}, Plan{1, true, 2}, Plan{3, false, 5}, Plan{2, true, 100}}) {
        SCOPED_TRACE("pause every " + std::to_string(plan.every) +
                     (plan.bounce ? ", down and up" : "") + ", read ahead " +
                     std::to_string(plan.lookahead));
        kit::DriverOptions options;
        options.bytesPerRead = readSize;
        options.pauseEvery = plan.every;
        options.bounce = plan.bounce;
        options.lookahead = plan.lookahead;
        const kit::Decoded d = kit::DecodeAll(c.file, c.fileId, options);
        EXPECT_EQ(d.end, kit::End::FileEnd);
        Flat got;
        for (const kit::Page& page : d.pages) {
            got.rows.insert(got.rows.end(), page.rows.begin(), page.rows.end());
            got.breaks.insert(got.breaks.end(), page.breaks.begin(), page.breaks.end());
        }
        EXPECT_EQ(got.rows, expected.rows);
        EXPECT_EQ(got.breaks, expected.breaks);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PauseResume,
                         testing::Combine(testing::ValuesIn(ResumeCases()),
                                          testing::ValuesIn(kit::kReadSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_read" +
                                    imagetest::ReadSizeName(std::get<1>(info.param));
                         });

// In the middle of a file the instance goes down and up once: the new stream handle, passed to
// every later call, is the one the record reads from, and the rest of the file follows.
TEST(PauseResumeBounce, MiddleOfDcx) {
    const Bytes file =
        fixture::EncodeDcx({Pcx(8, 1, 5, 3, true), Pcx(1, 4, 9, 4, false, true), Pcx(8, 3, 3, 2)});
    const Flat expected = Uninterrupted(file, IdDcx);
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdDcx), 0);
    ASSERT_EQ(s.Section(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Read(), 0);  // page 0 done
    ASSERT_EQ(s.LastBreak(), BreakSectionEnd);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);  // one row of page 1
    const SaveBlock at = s.Save();
    s.Down();
    ASSERT_TRUE(s.Up());
    ASSERT_EQ(s.Restore(at), 0);
    EXPECT_EQ(s.proc()->file, s.stream());
    ReadToEnd(s);
    EXPECT_EQ(s.recorder().Rows(), expected.rows);
    EXPECT_EQ(s.recorder().Breaks(), expected.breaks);
}

}  // namespace
