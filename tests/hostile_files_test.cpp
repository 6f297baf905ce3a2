// Hostile headers and files (hostile_fixtures.h): each one is refused at set-up or decoded
// within the section buffers, exactly as its table entry says, at every host read size and with
// a host that pauses, takes the instance down and up and goes back; no block is left behind.
// The sanitizer build checks that no byte outside the buffers is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/hostile_fixtures.h"
#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/protocol_driver.h"

namespace {

using hostile::Case;
using hostile::PageOutcome;
using imagetest::Hex;

// One run of the parameterised test. The case is held by pointer, which stays good because the
// table it points into is built once and never changed afterwards.
struct Variant {
    const Case* c;
    uint32_t bytesPerRead;
    bool pauses;
};

void PrintTo(const Variant& v, std::ostream* out) {
    *out << v.c->name << " at " << kit::ReadSizeName(v.bytesPerRead) << " bytes a read"
         << (v.pauses ? ", pausing" : "");
}

// The pausing run adds a suffix, so its name stays distinct even if the same read size also occurs
// among the plain runs. GoogleTest needs unique names made of letters, digits and underscores.
std::string RunName(const testing::TestParamInfo<Variant>& info) {
    return info.param.c->name + "_read" + kit::ReadSizeName(info.param.bytesPerRead) +
           (info.param.pauses ? "_paused" : "");
}

const std::vector<Case>& Table() {
    // Function-local static: built on first use and kept to the end of the program. Returning a
    // fresh vector by value would leave the pointers in Variant dangling.
    static const std::vector<Case> cases = hostile::Cases();
    return cases;
}

std::vector<Variant> Variants() {
    std::vector<Variant> runs;
    for (const Case& c : Table()) {
        for (uint32_t size : kit::kReadSizes) runs.push_back({&c, size, false});
        // The pausing host runs at one read size only, so a case costs one run more than there are
        // sizes.
        runs.push_back({&c, 7, true});
    }
    return runs;
}

// Depths whose rows reach the output routines. At others, such as 0, 32 or 48, rows are still read
// and broken but none is passed on.
bool Delivered(uint16_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

void ExpectRefused(const kit::Page& page) {
    EXPECT_EQ(page.sectionAnswer, -1);
    EXPECT_TRUE(page.calls.empty()) << "a refused section calls no output routine";
    // Exactly one answer: the driver must stop at the first failed read.
    EXPECT_EQ(page.readAnswers, std::vector<intptr_t>{-1});
}

// The ASSERT checks guard the indexing after them. They leave only this function, so the caller
// goes on to the next section.
void ExpectDecoded(const PageOutcome& want, const kit::Page& page) {
    EXPECT_EQ(page.sectionAnswer, 0);
    ASSERT_TRUE(page.info.has_value());
    EXPECT_EQ(page.info->bitsPerPixel, want.bitsPerPixel);
    EXPECT_EQ(page.info->width, want.width);
    // -1 and 0 differ: -1 means no palette was sent, 0 means one was begun and ended with no
    // colours in it.
    if (want.palette < 0) {
        EXPECT_FALSE(page.paletteSent);
    } else {
        EXPECT_TRUE(page.paletteSent);
        EXPECT_EQ(page.palette.size(), static_cast<std::size_t>(want.palette));
        for (const auto& [index, rgb] : want.colours) {
            ASSERT_LT(static_cast<std::size_t>(index), page.palette.size());
            EXPECT_EQ(page.palette[index], rgb) << "colour " << index;
        }
    }
    for (intptr_t answer : page.readAnswers) EXPECT_EQ(answer, 0);

    ASSERT_EQ(page.breaks.size(), static_cast<std::size_t>(want.breaks));
    // Only the last break may be something other than BreakRow. Writing i + 1 < size avoids the
    // unsigned wrap that size - 1 would give on an empty list.
    for (std::size_t i = 0; i + 1 < page.breaks.size(); ++i)
        ASSERT_EQ(page.breaks[i], BreakRow) << "break " << i;
    EXPECT_EQ(page.breaks.back(), want.lastBreak);

    const std::size_t rows = Delivered(want.bitsPerPixel) ? page.breaks.size() : 0;
    ASSERT_EQ(page.rows.size(), rows) << "one row per break at a delivered depth, none otherwise";
    for (std::size_t i = 0; i < want.rows.size(); ++i)
        EXPECT_EQ(Hex(page.rows.at(i)), Hex(want.rows[i])) << "row " << i;
    // Starts after the rows compared byte for byte. In height_0, 3 of the 65536 rows are listed
    // and the other 65533 must be all 0xFF; the ASSERT stops at the first wrong one.
    if (want.rest) {
        for (std::size_t i = want.rows.size(); i < rows; ++i) {
            const kit::Bytes& row = page.rows[i];
            const bool filled =
                std::all_of(row.begin(), row.end(), [&](uint8_t b) { return b == *want.rest; });
            ASSERT_TRUE(filled) << "row " << i << ": " << Hex(row);
        }
    }
    if (want.rowLength != 0) {
        for (std::size_t i = 0; i < rows; ++i) {
            ASSERT_EQ(page.rows[i].size(), want.rowLength) << "row " << i;
        }
    }
    // Very long rows are compared by their start only: window_32767 checks 16 bytes of row 0, the
    // 12 data bytes and four 0xFF, while rowLength covers the size.
    for (const auto& [index, start] : want.rowStarts) {
        ASSERT_LT(index, page.rows.size());
        const kit::Bytes& row = page.rows[index];
        ASSERT_GE(row.size(), start.size());
        EXPECT_EQ(Hex(kit::Bytes(row.begin(), row.begin() + static_cast<long>(start.size()))),
                  Hex(start))
            << "row " << index;
    }
}

class HostileFile : public testing::TestWithParam<Variant> {};

TEST_P(HostileFile, GivesItsTableOutcome) {
    const Variant& run = GetParam();
    const Case& c = *run.c;
    SCOPED_TRACE(c.attacks);
    testheap::Guard heap;

    kit::DriverOptions options;
    options.bytesPerRead = run.bytesPerRead;
    options.setUpFile = [](kit::MemoryFile& f) { f.keepLog = false; };
    options.policy = kit::BreakPolicy::AtSectionEnd();
    // Above the 10000 sections of dcx_10000_pages, yet finite, so a page table that never ended
    // could not run on for ever.
    options.maxSections = 20000;
    if (c.maxBreaks >= 0) options.maxBreaks = c.maxBreaks;
    // The expectations below do not depend on pausing: interruptions must leave the outcome
    // unchanged.
    if (run.pauses) {
        options.pauseEvery = 3;
        options.bounce = true;
        options.lookahead = 2;
    }
    const kit::Decoded d = kit::DecodeAll(c.file, c.fileId, options);

    EXPECT_EQ(d.openAnswer, 0);
    ASSERT_EQ(d.pages.size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        if (c.pages[i].refused)
            ExpectRefused(d.pages[i]);
        else
            ExpectDecoded(c.pages[i], d.pages[i]);
    }
    // A refused last section decides first, even after decoded ones: trailer_past_end decodes
    // section 0, then ends with ReadFailed. Needs at least one page, which the table test checks.
    const kit::End end = c.pages.back().refused ? kit::End::ReadFailed
                         : c.maxBreaks >= 0     ? kit::End::BreakLimit
                                                : kit::End::FileEnd;
    EXPECT_EQ(d.end, end);
    EXPECT_EQ(testheap::LiveBlocks(), 0) << "every block given back";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, testing::ValuesIn(Variants()), RunName);

// Every fixture changes bytes of a valid file: the table holds no two identical files, and each
// name says what it is.
TEST(HostileTable, NamesAndFilesAreDistinct) {
    std::vector<std::string> names;
    for (const Case& c : Table()) {
        EXPECT_FALSE(c.attacks.empty()) << c.name;
        EXPECT_FALSE(c.pages.empty()) << c.name;
        for (const Case& other : Table())
            if (&other != &c) {
                EXPECT_FALSE(other.name == c.name) << c.name;
            }
        names.push_back(c.name);
    }
    // A floor on the table's size, so that losing cases does not pass unnoticed.
    EXPECT_GE(names.size(), 60u);
}

// After a refused set-up every later call on the instance is still safe and still refuses:
// the section is not tried again, nothing is announced, nothing is read, and closing,
// taking down and freeing give everything back.
TEST(HostileFile, LaterCallsAfterARefusalStaySafe) {
    for (const Case& c : Table()) {
        // Looks at the first section only, so cases refused later, such as dcx_never_ends, are
        // skipped.
        if (!c.Refused()) continue;
        SCOPED_TRACE(c.name);
        testheap::Guard heap;
        {
            // The inner scope destroys the session before the live blocks are counted.
            kit::Session s(c.file);
            ASSERT_TRUE(s.ready());
            s.Open(c.fileId);
            EXPECT_EQ(s.Section(), -1);
            EXPECT_EQ(s.Read(), -1);
            EXPECT_EQ(s.Tell(), 0);
            EXPECT_EQ(s.Seek(), -1);
            EXPECT_EQ(s.Section(), -1);
            // The refusal must outlast taking the instance down and up again.
            s.Down();
            ASSERT_TRUE(s.Up());
            EXPECT_EQ(s.Seek(), -1);
            EXPECT_EQ(s.Read(), -1);
            s.Close();
            // The second close checks that closing twice does no harm.
            s.Close();
            EXPECT_TRUE(s.recorder().calls.empty());
        }
        EXPECT_EQ(testheap::LiveBlocks(), 0);
    }
}

}  // namespace
