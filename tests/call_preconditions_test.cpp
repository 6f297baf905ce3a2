// The entry points' preconditions, as the public header gives them: a build that keeps
// assertions (no NDEBUG) stops at the call that breaks one; a release build goes on as it always
// has, which the rest of the suite holds it to.
#include <gtest/gtest.h>

#include "tests/image_test_support.h"

namespace {

using imagetest::Bytes;

Bytes TwoPages() {
    Bytes page = fixture::EncodePcx(fixture::FromPixels(8, 2, 1, 1, std::vector<uint32_t>(16, 1)));
    return fixture::EncodeDcx({page, page});
}

// Once a section has ended, the next read needs the next section started (or a position
// returned to) first.
TEST(CallOrder, ReadingOnAfterASectionsEndWithoutStartingTheNext) {
    for (intptr_t end : {BreakSectionEnd, BreakFileEnd}) {
        SCOPED_TRACE(end == BreakSectionEnd ? "after BreakSectionEnd" : "after BreakFileEnd");
        kit::DriverOptions options;
        options.policy = kit::BreakPolicy::AtSectionEnd();
        kit::Session s(TwoPages(), options);
        ASSERT_EQ(s.Open(IdDcx), 0);
        ASSERT_EQ(s.Section(), 0);
        ASSERT_EQ(s.Read(), 0);
        ASSERT_EQ(s.LastBreak(), BreakSectionEnd);
        if (end == BreakFileEnd) {
            ASSERT_EQ(s.Section(), 0);
            ASSERT_EQ(s.Read(), 0);
            ASSERT_EQ(s.LastBreak(), BreakFileEnd);
        }
        EXPECT_DEBUG_DEATH(s.Read(), "VwStreamSection or VwStreamSeek comes before VwStreamRead");
    }
}

// Reading a section whose set-up failed is no breach: it answers -1 in every build.
TEST(CallOrder, ReadingARefusedSectionAnswersMinusOneInEveryBuild) {
    imagetest::Header h;
    h.planes = 5;
    kit::Session s(imagetest::PcxFile(h, {}));
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), -1);
    EXPECT_EQ(s.Read(), -1);
}

#ifndef NDEBUG
// A null record, stream, table or buffer where an entry point uses one.
TEST(NullArguments, StopABuildThatKeepsAssertions) {
    kit::Session s(TwoPages());
    const kit::Routines& r = s.routines();
    SaveBlock block{};
    OpenInfo info{};
    CharHandle* stream = nullptr;
    EXPECT_DEATH(VwGetRtns(nullptr, RtnDoSpecialVersion), "table");
    EXPECT_DEATH(r.streamOpen(s.stream(), IdPcx, 0, &info, nullptr), "proc");
    EXPECT_DEATH(r.streamOpen(s.stream(), IdPcx, 0, nullptr, s.proc()), "info");
    EXPECT_DEATH(r.streamSection(nullptr, s.proc()), "fp");
    EXPECT_DEATH(r.streamRead(s.stream(), nullptr), "proc");
    EXPECT_DEATH(r.streamTell(nullptr, s.proc()), "fp");
    EXPECT_DEATH(r.streamSeek(s.stream(), nullptr), "proc");
    EXPECT_DEATH(r.streamClose(s.stream(), nullptr), "proc");
    EXPECT_DEATH(r.getData(nullptr, s.proc()), "buffer");
    EXPECT_DEATH(r.setData(&block, nullptr), "proc");
    EXPECT_DEATH(r.localUp(nullptr, &stream, nullptr), "proc");
    EXPECT_DEATH(r.localDown(s.stream(), nullptr, 0), "block");
    EXPECT_DEATH(r.setUser(1, 2, nullptr), "proc");
    EXPECT_DEATH(r.setSoRtn(SoOutBreak, nullptr, nullptr), "proc");
    EXPECT_DEATH(VwSetExtensions(ExtRgbaRows, nullptr), "proc");
}
#endif

}  // namespace
