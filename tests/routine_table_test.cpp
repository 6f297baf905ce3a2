// VwGetRtns fills the host's routine table: which entry point stands in which slot, and the
// extra slot that only hosts of version 19 or more receive.
#include <gtest/gtest.h>

#include <string>

#include "pcxfilter.h"

namespace {

template <typename Fn>
VwRoutine R(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

// A table with room to spare, every slot holding a sentinel.
struct GuardedTable {
    static constexpr int kSlots = RtnTableSize + 2;
    VwRoutine slots[kSlots];
    const VwRoutine sentinel = reinterpret_cast<VwRoutine>(&GuardedTable::Sentinel);
    static void Sentinel() {}
    GuardedTable() {
        for (VwRoutine& s : slots) s = sentinel;
    }
};

TEST(GetRtns, FillsTheFirstEighteenSlots) {
    GuardedTable t;
    VwGetRtns(t.slots, RtnDoSpecialVersion);
    const VwRoutine expected[18] = {
        R(&VwStreamOpen), R(&VwStreamSection),   R(&VwStreamRead),  R(&VwStreamTell),
        R(&VwStreamSeek), R(&VwGetInfo),         R(&VwGetData),     R(&VwSetData),
        R(&VwLocalUp),    R(&VwLocalDown),       R(&VwAllocProc),   R(&VwFreeProc),
        R(&VwSetUser),    R(&VwSetSoRtn),        R(&VwStreamClose), nullptr,
        nullptr,          R(&VwStreamReadRecord)};
    for (int slot = 0; slot < 18; ++slot)
        EXPECT_EQ(t.slots[slot], expected[slot]) << "slot " << slot;
}

struct VersionCase {
    uint32_t passed;  // the word a host passes; the parameter keeps its low 16 bits
    bool getsDoSpecial;
};
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << "version word " << c.passed;
}

class GetRtnsVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GetRtnsVersion, WritesSlotEighteenOnlyFromVersionNineteen) {
    const VersionCase c = GetParam();
    GuardedTable t;
    VwGetRtns(t.slots, static_cast<uint16_t>(c.passed));
    EXPECT_EQ(t.slots[RtnDoSpecial], c.getsDoSpecial ? R(&VwDoSpecial) : t.sentinel);
    EXPECT_EQ(t.slots[RtnNull15], nullptr);
    EXPECT_EQ(t.slots[RtnNull16], nullptr);
    EXPECT_EQ(t.slots[RtnStreamReadRecord], R(&VwStreamReadRecord));
    EXPECT_EQ(t.slots[19], t.sentinel) << "nothing past the table";
    EXPECT_EQ(t.slots[20], t.sentinel) << "nothing past the table";
}

// The version is an unsigned 16-bit number: what a host passes in a wider word arrives as its
// low 16 bits, and 0x8013 counts as 32787, not as a negative number.
INSTANTIATE_TEST_SUITE_P(Versions, GetRtnsVersion,
                         ::testing::Values(VersionCase{0, false}, VersionCase{1, false},
                                           VersionCase{18, false}, VersionCase{19, true},
                                           VersionCase{20, true}, VersionCase{0x7FFF, true},
                                           VersionCase{0x8013, true}, VersionCase{0xFFFF, true},
                                           VersionCase{0x10013, true}, VersionCase{0x10012, false},
                                           VersionCase{0xFFFF0013, true}),
                         [](const auto& info) {
                             return "Version" + std::to_string(info.param.passed);
                         });

TEST(GetRtns, WritesTheSameValuesEveryTime) {
    GuardedTable first, second;
    VwGetRtns(first.slots, RtnDoSpecialVersion);
    VwGetRtns(second.slots, RtnDoSpecialVersion);
    VwGetRtns(second.slots, RtnDoSpecialVersion);
    for (int slot = 0; slot < GuardedTable::kSlots; ++slot)
        EXPECT_EQ(first.slots[slot], second.slots[slot]);
}

}  // namespace
