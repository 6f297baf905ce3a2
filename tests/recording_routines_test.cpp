// The recording output routines that the other tests stand on: installed through the filter's
// own calls, they find their recorder through the user values, copy rows at the announced
// depth and answer breaks by policy.
#include "tests/kit/recording_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/memory_file.h"

namespace {

using kit::Out;

// A record with the recorder installed the way a host does it.
struct Installed {
    PcxProc proc{};
    kit::Recorder rec;
    Installed() {
        // A value-initialised record has null slots, so each one gets the dummy before Install
        // puts the recorder's routines in.
        for (SoRoutine& r : proc.soRoutines) r = reinterpret_cast<SoRoutine>(&SODummy);
        rec.Install(&proc, &VwSetSoRtn, &VwSetUser);
    }
    // The routine in an id's slot, at its own type.
    template <typename Fn>
    Fn Slot(int id) const {
        // Ids count from 1 and slots from 0, so id 1 is slot 0, but three ids are rotated: 14 sits
        // in slot 15, 15 in slot 13 and 16 in slot 14. From 17 on it is id - 1 again.
        const int slot = id == 14 ? 15 : id == 15 ? 13 : id == 16 ? 14 : id - 1;
        return reinterpret_cast<Fn>(proc.soRoutines[slot]);
    }
    void Info(uint16_t width, uint16_t bitsPerPixel) {
        BitmapInfo info{};
        info.width = width;
        info.bitsPerPixel = bitsPerPixel;
        Slot<OutBitmapInfoFn>(SoOutBitmapInfo)(&info, proc.user1, proc.user2);
    }
};

TEST(Recorder, FindsItselfThroughTheUserValues) {
    Installed a, b;
    // Both halves are compared as one 64-bit number, since two recorders may agree in one half.
    // user2 is widened before the shift because shifting a 32-bit value by 32 is undefined.
    EXPECT_NE(a.proc.user1 | (uint64_t{a.proc.user2} << 32),
              b.proc.user1 | (uint64_t{b.proc.user2} << 32));
    a.Slot<OutSectionKindFn>(SoOutSectionKind)(SectionRaster, a.proc.user1, a.proc.user2);
    b.Slot<OutPaletteColorFn>(SoOutPaletteColor)(1, 2, 3, b.proc.user1, b.proc.user2);
    ASSERT_EQ(a.rec.Kinds(), std::vector<Out>{Out::SectionKind});
    EXPECT_EQ(a.rec.calls[0].args[0], SectionRaster);
    EXPECT_EQ(b.rec.PaletteColors(), (std::vector<kit::Rgb>{{1, 2, 3}}));
}

TEST(Recorder, AnswersNothingToUserValuesOfNoLiveRecorder) {
    // The count is shared by all recorders, so only its growth is checked.
    const long before = kit::Recorder::StrayCalls();
    EXPECT_EQ(kit::Recorder::OutBreak(BreakRow, 0, 0x1234, 0), 1)
        << "stops a read that went astray";
    EXPECT_EQ(kit::Recorder::StrayCalls(), before + 1);
}

TEST(Recorder, CopiesRowsAtTheDepthOfTheLastBitmapInfo) {
    struct Case {
        uint16_t width, bitsPerPixel;
        std::size_t bytes;
    };
    // Bytes are width times depth in bits, rounded up: 9 x 1 is 9 bits, so 2 bytes, and 3 x 4 is
    // 12 bits, also 2. At 16 bits the row is still recorded, but empty.
    for (const Case& c : {Case{9, 1, 2}, Case{3, 4, 2}, Case{5, 8, 5}, Case{5, 24, 15},
                          Case{5, 32, 20}, Case{5, 16, 0}}) {
        Installed in;
        in.Info(c.width, c.bitsPerPixel);
        uint8_t row[64];
        for (int i = 0; i < 64; ++i) row[i] = static_cast<uint8_t>(i);
        in.Slot<OutScanlineFn>(SoOutScanline)(row, in.proc.user1, in.proc.user2);
        ASSERT_EQ(in.rec.Rows().size(), 1u);
        EXPECT_EQ(in.rec.Rows()[0], kit::Bytes(row, row + c.bytes))
            << c.width << " x " << c.bitsPerPixel;
        EXPECT_EQ(in.rec.calls.back().address, row);
    }
}

TEST(Recorder, AnswersBreaksByPolicyAndStopsAtTheLimit) {
    Installed in;
    in.rec.policy = kit::BreakPolicy::AtSectionEnd();
    auto brk = [&](intptr_t kind) {
        return in.Slot<OutBreakFn>(SoOutBreak)(kind, 0, in.proc.user1, in.proc.user2);
    };
    EXPECT_EQ(brk(BreakRow), 0);
    EXPECT_EQ(brk(BreakSectionEnd), 1);
    EXPECT_EQ(brk(BreakFileEnd), 1);
    // The answer has its low 16 bits clear, so it would arrive as 0 if cut to 16 bits on the way.
    in.rec.policy.custom = [](intptr_t kind, const kit::Recorder&) {
        return kind == BreakRow ? 0x10000 : 0;
    };
    EXPECT_EQ(brk(BreakRow), 0x10000);
    // Four breaks have been sent by now. The custom policy would answer 0 to the next one, so its
    // 1 can come only from the limit.
    in.rec.breakLimit = 5;
    EXPECT_EQ(brk(BreakSectionEnd), 1) << "the fifth break";
    EXPECT_TRUE(in.rec.limitReached);
    EXPECT_EQ(in.rec.Breaks(), (std::vector<intptr_t>{BreakRow, BreakSectionEnd, BreakFileEnd,
                                                      BreakRow, BreakSectionEnd}));
}

TEST(Recorder, RecordersOnSeveralThreadsKeepTheirOwnCalls) {
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element without moving the
    // others.
    std::vector<int> counts(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &counts] {
            Installed in;
            // The bound is inclusive, so thread t makes t * 100 + 1 calls; the differing totals
            // expose calls that land in another thread's recorder.
            for (int i = 0; i <= t * 100; ++i)
                in.Slot<OutPaletteBeginFn>(SoOutPaletteBegin)(in.proc.user1, in.proc.user2);
            counts[t] = in.rec.Count(Out::PaletteBegin);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(counts, (std::vector<int>{1, 101, 201, 301}));
}

}  // namespace
