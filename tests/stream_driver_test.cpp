// The host's open, section, read, tell, seek and close calls: which breaks end each read for a
// given way of answering them, what open writes into OpenInfo, and what starting a section
// twice, closing twice and seeking on a fresh instance do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"

namespace {

using imagetest::Bytes;
using kit::Out;

Bytes OneBitImage(int width, int height, uint32_t seed = 1) {
    return fixture::EncodePcx(
        fixture::FromPixels(width, height, 1, 1, fixture::PhotoPixels(width, height, 1, seed)));
}

// ---- Breaks --------------------------------------------------------------------------------

struct BreakCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
    kit::BreakPolicy policy;
    std::vector<std::vector<intptr_t>> breaksPerRead;
    std::vector<int16_t> sectionCounts;  // after each VwStreamSection
    SaveBlock last;                      // row and section at the end (savePos not compared)
};
void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.name;
}

kit::BreakPolicy RowsAnswered(intptr_t rowAnswer) {
    kit::BreakPolicy p;
    p.custom = [rowAnswer](intptr_t kind, const kit::Recorder&) -> intptr_t {
        return kind == BreakRow ? rowAnswer : 1;
    };
    return p;
}

std::vector<BreakCase> BreakCases() {
    const Bytes pcx3 = OneBitImage(8, 3);
    const Bytes dcx21 = fixture::EncodeDcx({OneBitImage(8, 2), OneBitImage(16, 1)});
    const Bytes dcx1 = fixture::EncodeDcx({OneBitImage(8, 2)});
    const intptr_t R = BreakRow, S = BreakSectionEnd, F = BreakFileEnd;
    return {
        {"Pcx_AnswerEveryBreak",
         pcx3,
         IdPcx,
         kit::BreakPolicy::AfterEveryRow(),
         {{R}, {R}, {F}},
         {1},
         {0, 3, 1}},
        {"Pcx_ZeroForRows",
         pcx3,
         IdPcx,
         kit::BreakPolicy::AtSectionEnd(),
         {{R, R, F}},
         {1},
         {0, 3, 1}},
        // Only the low 16 bits of an answer count.
        {"Pcx_0x10000ForRows", pcx3, IdPcx, RowsAnswered(0x10000), {{R, R, F}}, {1}, {0, 3, 1}},
        {"Pcx_0x10001ForRows", pcx3, IdPcx, RowsAnswered(0x10001), {{R}, {R}, {F}}, {1}, {0, 3, 1}},
        {"Dcx_AnswerEveryBreak",
         dcx21,
         IdDcx,
         kit::BreakPolicy::AfterEveryRow(),
         {{R}, {S}, {F}},
         {2, 2},
         {0, 1, 2}},
        {"Dcx_ZeroForRows",
         dcx21,
         IdDcx,
         kit::BreakPolicy::AtSectionEnd(),
         {{R, S}, {F}},
         {2, 2},
         {0, 1, 2}},
        {"DcxOnePage", dcx1, IdDcx, kit::BreakPolicy::AfterEveryRow(), {{R}, {F}}, {1}, {0, 2, 1}},
    };
}

class StreamBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(StreamBreaks, BreaksOfEachRead) {
    const BreakCase& c = GetParam();
    kit::DriverOptions options;
    options.policy = c.policy;
    kit::Session s(c.file, options);
    ASSERT_EQ(s.Open(c.fileId), 0);
    std::vector<std::vector<intptr_t>> breaksPerRead;
    std::vector<int16_t> sectionCounts;
    kit::Recorder& rec = s.recorder();
    for (int guard = 0; guard < 20; ++guard) {
        if (breaksPerRead.empty() || breaksPerRead.back().back() == BreakSectionEnd) {
            ASSERT_EQ(s.Section(), 0);
            sectionCounts.push_back(s.proc()->sectionCount);
        }
        const std::size_t from = rec.calls.size();
        ASSERT_EQ(s.Read(), 0);
        std::vector<intptr_t> breaks;
        int scanlines = 0;
        for (std::size_t i = from; i < rec.calls.size(); ++i) {
            if (rec.calls[i].kind == Out::Break) breaks.push_back(rec.calls[i].args[0]);
            if (rec.calls[i].kind == Out::Scanline) ++scanlines;
        }
        EXPECT_EQ(scanlines, static_cast<int>(breaks.size()));  // one row before each break
        ASSERT_FALSE(breaks.empty());
        breaksPerRead.push_back(breaks);
        if (breaks.back() == BreakFileEnd) break;
    }
    EXPECT_EQ(breaksPerRead, c.breaksPerRead);
    EXPECT_EQ(sectionCounts, c.sectionCounts);
    const SaveBlock at = s.GetData();
    EXPECT_EQ(at.row, c.last.row);
    EXPECT_EQ(at.section, c.last.section);
    // Every break passes 0 as its second argument.
    for (const kit::OutCall& call : rec.calls) {
        if (call.kind == Out::Break) {
            EXPECT_EQ(call.args[1], 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamBreaks, testing::ValuesIn(BreakCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With SODummy in the OutBreak slot every read delivers one row: it answers the break kind.
TEST(StreamRead, DummyBreakRoutineReturnsAfterEveryRow) {
    kit::Session s(OneBitImage(8, 3));
    s.routines().setSoRtn(SoOutBreak, nullptr, s.proc());  // null puts SODummy back
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    for (int y = 1; y <= 3; ++y) {
        ASSERT_EQ(s.Read(), 0);
        EXPECT_EQ(s.recorder().Count(Out::Scanline), y);
        EXPECT_EQ(s.GetData().row, y);
    }
    EXPECT_EQ(s.GetData().section, 1);
    EXPECT_EQ(s.recorder().Count(Out::Break), 0);
}

// busy is 1 while a read runs, as the host sees it from its break routine, and 0 afterwards.
TEST(StreamRead, BusyWhileReading) {
    kit::DriverOptions options;
    std::vector<int> seen;
    PcxProc* proc = nullptr;
    options.policy.custom = [&](intptr_t, const kit::Recorder&) -> intptr_t {
        seen.push_back(proc->busy);
        return 1;
    };
    kit::Session s(OneBitImage(8, 2), options);
    proc = s.proc();
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(proc->busy, 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

// The end of a section is found by comparing 16-bit row counts: a height of 0 is reached after
// 65536 rows, a height of -2 after 65534.
TEST(StreamRead, HeightWrapsAtSixteenBits) {
    for (int height : {0, -2}) {
        SCOPED_TRACE("height " + std::to_string(height));
        const int rows = 65536 + height;
        imagetest::Header h;
        h.bitsPerPlane = 1;
        h.width = 8;
        h.yMin = 10;
        h.height = height;
        Bytes data;
        for (int y = 0; y < rows; ++y)
            data.insert(data.end(), {0xC2, static_cast<uint8_t>(y & 0x3F)});
        kit::DriverOptions options;
        options.policy = kit::BreakPolicy::AtFileEnd();
        options.keepRows = false;
        kit::Session s(imagetest::PcxFile(h, data), options);
        ASSERT_EQ(s.Open(IdPcx), 0);
        ASSERT_EQ(s.Section(), 0);
        ASSERT_EQ(s.Read(), 0);
        EXPECT_EQ(s.recorder().scanlines, rows);
        EXPECT_EQ(s.LastBreak(), BreakFileEnd);
        EXPECT_EQ(s.recorder().Count(Out::Break), rows);
        EXPECT_EQ(s.GetData().row, static_cast<int16_t>(height));
        EXPECT_EQ(s.Save().savePos, fixture::kPcxHeaderSize + data.size());
    }
}

// The loop does not stop at the end by itself: a host that reads on past BreakFileEnd gets
// further rows, decoded from past the end of the data, while the row count goes on.
TEST(StreamRead, ReadingOnPastFileEnd) {
    kit::DriverOptions options;
    int fileEnds = 0;
    options.policy.custom = [&](intptr_t kind, const kit::Recorder&) -> intptr_t {
        if (kind == BreakRow) return fileEnds == 0 ? 0 : 1;
        return ++fileEnds == 1 ? 0 : 1;
    };
    const fixture::Image image = fixture::FromPixels(8, 2, 1, 1, std::vector<uint32_t>(16, 0));
    kit::Session s(fixture::EncodePcx(image), options);
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.recorder().Breaks(), (std::vector<intptr_t>{BreakRow, BreakFileEnd, BreakRow}));
    EXPECT_EQ(s.recorder().Rows(), (std::vector<Bytes>{{0x00}, {0x00}, {0xFF}}));
    EXPECT_EQ(s.GetData().row, 3);
    EXPECT_EQ(s.GetData().section, 1);
}

// ---- Open ------------------------------------------------------------------------------------

struct OpenCase {
    uint16_t fileId;
    const char* name;  // null: none written
};
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << "id " << c.fileId << ", " << (c.name != nullptr ? c.name : "no name");
}

class StreamOpenInfo : public testing::TestWithParam<OpenCase> {};

TEST_P(StreamOpenInfo, WordsAndName) {
    const OpenCase& c = GetParam();
    kit::Session s(OneBitImage(8, 1));
    PcxProc* proc = s.proc();
    proc->lineBuf = reinterpret_cast<uint8_t*>(&s);  // leftovers of an earlier file: not freed
    proc->packBuf = reinterpret_cast<uint8_t*>(&s);
    OpenInfo info;
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(s.routines().streamOpen(s.stream(), c.fileId, 77, &info, proc), 0);
    EXPECT_EQ(info.kind, 4);
    EXPECT_EQ(info.revision, 3);
    if (c.name != nullptr) {
        EXPECT_EQ(std::string(info.name), c.name);
    } else {
        EXPECT_EQ(static_cast<uint8_t>(info.name[0]), 0xAA);
    }
    EXPECT_EQ(proc->fileId, c.fileId);
    EXPECT_EQ(proc->section, 0);
    EXPECT_EQ(proc->loadedSection, -1);
    EXPECT_EQ(proc->sectionCount, 1);
    EXPECT_EQ(proc->lineBuf, nullptr);
    EXPECT_EQ(proc->packBuf, nullptr);
    EXPECT_EQ(proc->file, s.stream());
    // Open reads nothing.
    EXPECT_TRUE(s.file().log.empty());
    EXPECT_TRUE(s.recorder().calls.empty());
    s.routines().streamClose(s.stream(), proc);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamOpenInfo,
                         testing::Values(OpenCase{IdPcx, "PCX"}, OpenCase{IdDcx, "DCX"},
                                         OpenCase{IdSnapshot, "Ami Pro Snapshot"},
                                         OpenCase{1234, nullptr}, OpenCase{0, nullptr}),
                         [](const auto& info) { return "Id" + std::to_string(info.param.fileId); });

// ---- Section, seek and close -----------------------------------------------------------------

// A second start of the loaded section sets nothing up again, resets the row count and
// announces the section and its palette once more.
TEST(StreamSection, TwiceForTheLoadedSection) {
    fixture::Image image = fixture::FromPixels(9, 3, 1, 4, fixture::PhotoPixels(9, 3, 15, 2));
    for (std::size_t i = 0; i < image.headerPalette.size(); ++i)
        image.headerPalette[i] = static_cast<uint8_t>(i);
    kit::Session s(fixture::EncodePcx(image));
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    const std::vector<Out> start = s.recorder().Kinds();
    const std::vector<kit::Rgb> palette = s.recorder().PaletteColors();
    ASSERT_EQ(palette.size(), 16u);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.GetData().row, 1);
    const uint8_t* lineBuf = s.proc()->lineBuf;
    const uint8_t* packBuf = s.proc()->packBuf;

    s.recorder().Clear();
    testheap::Guard heap;
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(testheap::Allocations(), 0);
    EXPECT_EQ(s.proc()->lineBuf, lineBuf);
    EXPECT_EQ(s.proc()->packBuf, packBuf);
    EXPECT_EQ(s.GetData().row, 0);
    EXPECT_EQ(s.recorder().Kinds(), start);
    EXPECT_EQ(s.recorder().PaletteColors(), palette);
}

// Seeking on a fresh instance to a saved position loads that section's set-up without
// announcing anything; reading goes on from the saved row.
TEST(StreamSeek, FreshInstanceLoadsSetUpSilently) {
    const fixture::Image image = fixture::FromPixels(8, 3, 1, 1, fixture::PhotoPixels(8, 3, 1, 3));
    const Bytes file = fixture::EncodePcx(image, fixture::Runs::LiteralsOnly);
    kit::Session s(file);
    ASSERT_EQ(s.Open(IdPcx), 0);
    testheap::Guard heap;
    const std::size_t row0 =
        fixture::EncodeRow(image.rows[0], image.bytesPerLine, fixture::Runs::LiteralsOnly).size();
    ASSERT_EQ(s.Restore(SaveBlock{static_cast<uint32_t>(fixture::kPcxHeaderSize + row0), 1, 0}), 0);
    EXPECT_TRUE(s.recorder().calls.empty());
    EXPECT_EQ(s.proc()->loadedSection, 0);
    EXPECT_EQ(testheap::LiveBlocks(), 1);  // lineBuf
    EXPECT_EQ(s.GetData().row, 1);
    imagetest::RememberBitmapInfo(s.recorder(), s.proc()->bitmapInfo);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.recorder().Rows(), std::vector<Bytes>{Bytes{image.rows[1][0]}});
    EXPECT_EQ(s.LastBreak(), BreakRow);
}

TEST(StreamClose, TwiceGivesBackOnce) {
    kit::Session s(
        fixture::EncodePcx(fixture::FromPixels(9, 2, 1, 4, fixture::PhotoPixels(9, 2, 15, 2))));
    ASSERT_EQ(s.Open(IdPcx), 0);
    testheap::Guard heap;
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(testheap::LiveBlocks(), 2);
    s.Close();
    EXPECT_EQ(testheap::LiveBlocks(), 0);
    EXPECT_EQ(s.proc()->lineBuf, nullptr);
    EXPECT_EQ(s.proc()->packBuf, nullptr);
    s.Close();
    EXPECT_EQ(testheap::LiveBlocks(), 0);
    EXPECT_EQ(testheap::Allocations(), 2);
}

}  // namespace
