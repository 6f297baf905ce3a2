// Creating, equipping, saving and destroying an instance: VwAllocProc, VwFreeProc, VwLocalUp,
// VwLocalDown, VwSetSoRtn, VwSetUser, VwGetData, VwSetData, the do-nothing entry points and
// SODummy.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>

#include "pcxfilter.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/memory_file.h"

namespace {

// The slot that each output-routine id owns: ids 1 to 13, then 15, 16, 14, then 17 to 65.
int ExpectedSlot(int id) {
    // Ids 14 to 16 rotate among slots 13 to 15 while every other id sits at id - 1. So 13 gives 12
    // and 17 gives 16, and the 65 ids fill slots 0 to 64 without a gap or a clash.
    if (id == 15) return 13;
    if (id == 16) return 14;
    if (id == 14) return 15;
    return id - 1;
}

// 65 distinct routines to tell the slots apart; each answers its own number.
template <int N>
intptr_t Marker(intptr_t, uint32_t, uint32_t) {
    // The distinct answer keeps the 65 bodies different. A linker that folds identical functions
    // could otherwise give several markers one address, and comparing slots would no longer tell
    // them apart.
    return N;
}

template <int... I>
std::array<SoRoutine, sizeof...(I)> MakeMarkers(std::integer_sequence<int, I...>) {
    // The sequence counts from 0, so I + 1 puts Marker<1> at index 0 and Marker<65> at index 64.
    // The cast lets one array type hold them all; the tests here compare these pointers and do not
    // call through them.
    return {reinterpret_cast<SoRoutine>(&Marker<I + 1>)...};
}

// markers[id - 1] is the marker of that id.
const std::array<SoRoutine, 65> markers = MakeMarkers(std::make_integer_sequence<int, 65>{});

// Cast to the slot type so that it can be compared with what a slot holds.
const SoRoutine dummy = reinterpret_cast<SoRoutine>(&SODummy);

// Records are compared byte for byte, padding included, so copies are made byte for byte too.
void CopyBytes(PcxProc& to, const PcxProc& from) {
    // Plain assignment need not carry padding over, and SameBytesAs would then report a difference
    // in bytes that no field owns.
    std::memcpy(&to, &from, sizeof to);
}

// A record whose every byte holds a pattern, so that a stray write shows.
struct PatternedProc {
    PcxProc proc;
    // The pattern is neither 0x00 nor 0xFF, so a routine that clears or fills a byte by mistake
    // changes it.
    PatternedProc() { std::memset(&proc, 0xA5, sizeof proc); }
    bool SameBytesAs(const PcxProc& other) const {
        return std::memcmp(&proc, &other, sizeof proc) == 0;
    }
};

// A record as VwLocalUp leaves it: every slot SODummy.
struct UpProc : PatternedProc {
    kit::MemoryFile file;
    CharHandle* stream = nullptr;
    // The base class has filled proc and file has been built before this body runs, so whatever
    // differs from the pattern afterwards was written by VwLocalUp.
    UpProc() { VwLocalUp(file.handle(), &stream, &proc); }
    // Takes down whichever stream the member holds at the end. A test that does its own down and
    // up must therefore store the new stream in this member, or the old one would be taken down
    // twice.
    ~UpProc() {
        BlockHandle block;
        VwLocalDown(stream, &block, 0);
    }
};

TEST(AllocProc, GivesARecordThatFreeProcTakesBack) {
    testheap::Guard heap;
    PcxProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(testheap::LiveBlocks(), 1);
    // A single entry means a single allocation call, of exactly the record's size; a helper block
    // would add a second entry.
    EXPECT_EQ(testheap::Sizes(), std::vector<std::size_t>{sizeof(PcxProc)});
    VwFreeProc(proc);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(AllocProc, AnswersNullWhenTheHeapIsExhausted) {
    testheap::Guard heap;
    // Must follow the Guard, whose constructor clears any plan. With 0 successes the very next
    // allocation answers null.
    testheap::FailAfter(0);
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(FreeProc, AcceptsNull) {
    testheap::Guard heap;
    VwFreeProc(nullptr);
    EXPECT_EQ(testheap::Allocations(), 0);
    // Freeing a block handed out before the reset would take the counter to -1, so 0 rules out a
    // stray free as well as a leak.
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(LocalUp, WrapsTheBlockInAFreshStreamWithoutCallingTheHost) {
    testheap::Guard heap;
    kit::MemoryFile file({1, 2, 3});
    file.position = 2;  // the block stands elsewhere: the stream still starts at 0
    PatternedProc p;
    CharHandle* stream = nullptr;
    VwLocalUp(file.handle(), &stream, &p.proc);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->left, 0);
    EXPECT_EQ(stream->count, 0u);
    EXPECT_EQ(stream->base, 0u);
    EXPECT_EQ(stream->block, file.handle());
    EXPECT_EQ(VwCharTell(stream), 0u);
    // Checked after VwCharTell, so the position of 0 was also answered without anything being
    // logged on the block.
    EXPECT_TRUE(file.log.empty());
    EXPECT_EQ(testheap::LiveBlocks(), 1);

    BlockHandle back = nullptr;
    // Gives the block back through the second argument and frees the stream, which must not be
    // used after this.
    VwLocalDown(stream, &back, 0);
    EXPECT_EQ(back, file.handle());
    EXPECT_TRUE(file.log.empty()) << "the block stays open where it stands";
    EXPECT_EQ(file.position, 2u);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(LocalUp, ResetsEverySlotToSODummyAndChangesNothingElse) {
    PatternedProc p;
    // Routines are installed first, so the reset is seen to replace real entries and not just
    // pattern bytes.
    std::copy(markers.begin(), markers.end(), p.proc.soRoutines);
    p.proc.user1 = 0x11223344;
    p.proc.user2 = 0xFFFFFFFF;
    PcxProc before;
    CopyBytes(before, p.proc);

    kit::MemoryFile file;
    CharHandle* stream = nullptr;
    VwLocalUp(file.handle(), &stream, &p.proc);
    for (int slot = 0; slot < SoRoutineCount; ++slot)
        EXPECT_EQ(p.proc.soRoutines[slot], dummy) << "slot " << slot;
    // The slots are the one part allowed to change. Copying them into the snapshot leaves the
    // comparison below to cover everything else.
    std::copy(p.proc.soRoutines, p.proc.soRoutines + SoRoutineCount, before.soRoutines);
    EXPECT_TRUE(p.SameBytesAs(before)) << "user values and every other field survive";

    BlockHandle block;
    VwLocalDown(stream, &block, 0);
}

TEST(LocalUp, WithAnExhaustedHeapStoresNullAndStillResetsTheSlots) {
    testheap::Guard heap;
    testheap::FailAfter(0);
    PatternedProc p;
    std::copy(markers.begin(), markers.end(), p.proc.soRoutines);
    kit::MemoryFile file;
    CharHandle* stream = reinterpret_cast<CharHandle*>(&p);  // must be overwritten
    VwLocalUp(file.handle(), &stream, &p.proc);
    EXPECT_EQ(stream, nullptr);
    for (int slot = 0; slot < SoRoutineCount; ++slot)
        EXPECT_EQ(p.proc.soRoutines[slot], dummy) << "slot " << slot;
    EXPECT_TRUE(file.log.empty());
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(LocalDown, WithANullStreamGivesANullBlock) {
    testheap::Guard heap;
    kit::MemoryFile file;
    // Starts as a real handle, so the null seen below must have been written by the call.
    BlockHandle block = file.handle();
    VwLocalDown(nullptr, &block, 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(LocalUp, ASecondOneLeavesOneStreamAliveAfterItsDown) {
    // Down and up again between stream calls: each up makes a stream, each down frees one.
    testheap::Guard heap;
    kit::MemoryFile file;
    PatternedProc p;
    CharHandle* stream = nullptr;
    BlockHandle block = nullptr;
    for (int round = 0; round < 3; ++round) {
        VwLocalUp(file.handle(), &stream, &p.proc);
        ASSERT_NE(stream, nullptr);
        VwLocalDown(stream, &block, 0);
        EXPECT_EQ(block, file.handle());
    }
    // Three ups made three allocations, so the stream is the only block an up takes and a down
    // takes none.
    EXPECT_EQ(testheap::Allocations(), 3);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

// ---- VwSetSoRtn

struct IdSlot {
    int id;
    int slot;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter,
// in place of a dump of its bytes.
void PrintTo(const IdSlot& c, std::ostream* out) {
    *out << "id " << c.id << " slot " << c.slot;
}

class SetSoRtnSlot : public ::testing::TestWithParam<IdSlot> {};

TEST_P(SetSoRtnSlot, StoresTheRoutineInItsSlotOnly) {
    const auto [id, slot] = GetParam();
    UpProc p;
    PcxProc expected;
    CopyBytes(expected, p.proc);
    // The expected record differs from the fresh one in a single slot. For id 14 that is slot 15,
    // which takes markers[13].
    expected.soRoutines[slot] = markers[id - 1];
    VwSetSoRtn(static_cast<int16_t>(id), markers[id - 1], &p.proc);
    EXPECT_TRUE(p.SameBytesAs(expected));
}

// Covers both ends of the range, the reordered ids 14 to 16 with their neighbours 13 and 17, and a
// few plain ones. The slots are written out instead of taken from ExpectedSlot, so a mistake in
// that helper cannot hide here.
INSTANTIATE_TEST_SUITE_P(IdsAroundTheReorderedOnes, SetSoRtnSlot,
                         ::testing::Values(IdSlot{1, 0}, IdSlot{12, 11}, IdSlot{13, 12},
                                           IdSlot{14, 15}, IdSlot{15, 13}, IdSlot{16, 14},
                                           IdSlot{17, 16}, IdSlot{26, 25}, IdSlot{40, 39},
                                           IdSlot{65, 64}),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST(SetSoRtn, AllSixtyFiveIdsLandInSixtyFiveDistinctSlots) {
    UpProc p;
    for (int id = 1; id <= 65; ++id) VwSetSoRtn(static_cast<int16_t>(id), markers[id - 1], &p.proc);
    // The count does not settle the matter alone. If two ids shared a slot, 64 markers and one
    // leftover SODummy would still make 65 values, which is why the loop below looks at each id in
    // its own slot.
    std::set<SoRoutine> seen(p.proc.soRoutines, p.proc.soRoutines + SoRoutineCount);
    EXPECT_EQ(seen.size(), 65u);
    for (int id = 1; id <= 65; ++id)
        EXPECT_EQ(p.proc.soRoutines[ExpectedSlot(id)], markers[id - 1]) << "id " << id;
}

TEST(SetSoRtn, IdsOutsideOneToSixtyFiveChangeNothing) {
    UpProc p;
    // One routine is installed beforehand, so a bad id that reset a slot would show as well as one
    // that stored markers[1].
    VwSetSoRtn(SoOutBreak, markers[0], &p.proc);
    PcxProc before;
    CopyBytes(before, p.proc);
    // 0 and 66 lie just outside the range, and 32767 and -32768 are the ends of int16_t, so the
    // cast below alters none of these values.
    for (int id : {0, -1, 66, 67, 255, 32767, -32768})
        VwSetSoRtn(static_cast<int16_t>(id), markers[1], &p.proc);
    EXPECT_TRUE(p.SameBytesAs(before));
}

TEST(SetSoRtn, ANullRoutinePutsSODummyBack) {
    UpProc p;
    // A range-for over a braced list needs a single element type, hence the int conversions of the
    // named ids.
    for (int id : {int{SoOutBreak}, 14, int{SoOutScanline}, 65}) {
        VwSetSoRtn(static_cast<int16_t>(id), markers[id - 1], &p.proc);
        // Seeing the marker first proves that the SODummy found below comes from the null call and
        // was not simply left there by VwLocalUp.
        ASSERT_EQ(p.proc.soRoutines[ExpectedSlot(id)], markers[id - 1]);
        VwSetSoRtn(static_cast<int16_t>(id), nullptr, &p.proc);
        EXPECT_EQ(p.proc.soRoutines[ExpectedSlot(id)], dummy) << "id " << id;
    }
}

TEST(SetSoRtn, ASecondLocalUpUndoesEveryInstalledRoutine) {
    UpProc p;
    for (int id = 1; id <= 65; ++id) VwSetSoRtn(static_cast<int16_t>(id), markers[id - 1], &p.proc);
    VwSetUser(7, 9, &p.proc);
    BlockHandle block;
    VwLocalDown(p.stream, &block, 0);
    // Writing through p.stream replaces the pointer just taken down, so the destructor of UpProc
    // finds the new stream.
    VwLocalUp(block, &p.stream, &p.proc);
    for (int slot = 0; slot < SoRoutineCount; ++slot) EXPECT_EQ(p.proc.soRoutines[slot], dummy);
    EXPECT_EQ(p.proc.user1, 7u);
    EXPECT_EQ(p.proc.user2, 9u);
}

// ---- VwSetUser, VwGetData, VwSetData

TEST(SetUser, StoresBothValuesAndNothingElse) {
    PatternedProc p;
    PcxProc expected;
    CopyBytes(expected, p.proc);
    // The two values differ, so storing them the wrong way round would show.
    expected.user1 = 0xFFFFFFFF;
    expected.user2 = 0x00000001;
    VwSetUser(0xFFFFFFFF, 0x00000001, &p.proc);
    EXPECT_TRUE(p.SameBytesAs(expected));
}

// An 8-byte SaveBlock between guard bytes.
struct GuardedSave {
    std::array<uint8_t, 24> bytes;
    GuardedSave() { bytes.fill(0xEE); }
    // Bytes 0 to 7 and 16 to 23 are the guards; the block is bytes 8 to 15.
    uint8_t* block() { return bytes.data() + 8; }
    bool GuardsIntact() const {
        for (int i = 0; i < 8; ++i)
            if (bytes[i] != 0xEE || bytes[16 + i] != 0xEE) return false;
        return true;
    }
};

TEST(GetData, CopiesTheFirstEightBytesOfTheRecordExactly) {
    PatternedProc p;
    p.proc.savePos = 0x01020304;
    p.proc.row = -2;
    p.proc.section = 0x0506;
    PcxProc before;
    CopyBytes(before, p.proc);
    GuardedSave out;
    VwGetData(out.block(), &p.proc);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(std::memcmp(out.block(), &p.proc, 8), 0);
    SaveBlock save;
    // The byte buffer promises no alignment for a SaveBlock, so the bytes are copied into a real
    // one before its fields are read.
    std::memcpy(&save, out.block(), 8);
    EXPECT_EQ(save.savePos, 0x01020304u);
    EXPECT_EQ(save.row, -2);
    EXPECT_EQ(save.section, 0x0506);
    EXPECT_TRUE(p.SameBytesAs(before));
}

TEST(SetData, OverwritesTheFirstEightBytesWithoutAnyCheck) {
    PatternedProc p;
    PcxProc expected;
    CopyBytes(expected, p.proc);
    const SaveBlock in = {0xFFFFFFFF, -32768, -1};  // nonsense is taken as it is
    // Setting the three fields by name ties the raw eight bytes to savePos, row and section, and
    // expects the rest of the record to keep its pattern.
    expected.savePos = in.savePos;
    expected.row = in.row;
    expected.section = in.section;
    VwSetData(&in, &p.proc);
    EXPECT_TRUE(p.SameBytesAs(expected));
}

TEST(SetData, WithWhatGetDataGaveLeavesTheRecordUnchanged) {
    PatternedProc p;
    p.proc.savePos = 77;
    p.proc.row = 3;
    p.proc.section = 1;
    PcxProc before;
    CopyBytes(before, p.proc);
    uint8_t save[8];
    VwGetData(save, &p.proc);
    VwSetData(save, &p.proc);
    EXPECT_TRUE(p.SameBytesAs(before));
}

// ---- SODummy and the entry points that do nothing

TEST(SODummy, AnswersItsFirstArgument) {
    // Where intptr_t has 64 bits, the two extremes also show that the answer is not cut to 32.
    for (intptr_t first : {intptr_t{0}, intptr_t{BreakRow}, intptr_t{BreakSectionEnd},
                           intptr_t{BreakFileEnd}, intptr_t{-1}, INTPTR_MAX, INTPTR_MIN})
        EXPECT_EQ(SODummy(first, intptr_t{0}, uint32_t{1}, uint32_t{2}), first);
    EXPECT_EQ(SODummy(5), 5);
}

TEST(DoNothingEntryPoints, TouchNothingTheyAreGiven) {
    PatternedProc p;
    PcxProc before;
    CopyBytes(before, p.proc);
    // The record's own address is passed as every argument, so a write through one of them would
    // disturb the pattern.
    const auto a = reinterpret_cast<intptr_t>(&p.proc);
    VwStreamReadRecord(a, a, a);
    VwDoSpecial(a, a, a, a, a, a);
    VwGetSectionData(a, a);
    VwSetSectionData(a, a);
    EXPECT_TRUE(p.SameBytesAs(before));
}

}  // namespace
