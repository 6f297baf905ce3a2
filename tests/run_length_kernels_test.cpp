// Each kernel set's bulk run-length decoder on plain buffers, from any row position and over
// spans of codes of every length around a block's, against the exact decoder that finishes what
// the bulk leaves: blocks end on literals, runs and their values, runs are cut at the row's end,
// the codes end inside a run or just after a block, and decoding starts inside a row. The bulk must
// consume whole steps only, read nothing past the codes (the buffer holds exactly them, for the
// sanitizers to see), store nothing outside the row's part it was given, and with the exact
// decoder after it give the rows and positions of the exact decoder alone. Past the position
// reached, the row's bytes are its own to use: the rest of the row is decoded over them later.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pcx/kernels/kernel_tiers.h"
#include "pcx/run_length.h"
#include "tests/image_test_support.h"
#include "tests/run_length_rule.h"

namespace {

using imagetest::Bytes;
using imagetest::Hex;

constexpr std::size_t kGuard = 64;  // bytes watched on each side of the row
constexpr uint8_t kUntouched = 0x5A;

struct Outcome {
    Bytes row;  // with its guards
    uint32_t at = 0;
    std::size_t consumed = 0;

    // The guard before the row and the row up to the position reached; the guard after it.
    std::string Decoded() const { return Hex(row.data(), kGuard + at); }
    std::string GuardAfter() const { return Hex(row.data() + row.size() - kGuard, kGuard); }
};

Outcome Decode(const KernelTier* tier, const Bytes& codes, uint32_t total, uint32_t start) {
    Outcome o;
    o.row.assign(kGuard + total + kGuard, kUntouched);
    o.at = start;
    uint8_t* const row = o.row.data() + kGuard;
    // A buffer of exactly the codes: a read past them is a read outside it.
    const std::vector<uint8_t> buffer(codes.begin(), codes.end());
    if (tier != nullptr) {
        o.consumed = tier->kernels->decodeRuns(buffer.data(), buffer.size(), row, total, &o.at);
        // Whole steps: the exact decoder over the same codes stops there too.
        uint32_t exactAt = start;
        Bytes scratch(total);
        EXPECT_EQ(DecodeRunsExact(buffer.data(), o.consumed, scratch.data(), total, &exactAt),
                  o.consumed);
        EXPECT_EQ(exactAt, o.at);
    }
    o.consumed +=
        DecodeRunsExact(buffer.data() + o.consumed, buffer.size() - o.consumed, row, total, &o.at);
    return o;
}

class RunLengthKernels : public testing::TestWithParam<uint32_t> {};

TEST_P(RunLengthKernels, BulkThenExactAsExactAlone) {
    std::mt19937 random(GetParam());
    for (int round = 0; round < 400; ++round) {
        // Around a block's codes and the most a block of short runs makes (256 bytes, and the
        // room it needs for its whole stores), and a 1-bit page's row.
        const uint32_t totals[] = {1,   2,   63,  64,  65,  127, 128, 129,  255,
                                   256, 257, 295, 296, 297, 330, 500, 1000, 4000};
        const uint32_t total =
            random() % 2 ? totals[random() % std::size(totals)] : 1 + random() % 3000;
        const uint32_t start = random() % 4 == 0 ? random() % total : 0;
        const std::size_t sizes[] = {0, 1, 2, 63, 64, 65, 66, 127, 128, 129, 130, 2048};
        const std::size_t size = random() % 2 ? sizes[random() % 12] : random() % 5000;
        const Bytes codes = rletest::RandomCodes(random, size);
        const Outcome expected = Decode(nullptr, codes, total, start);
        for (const KernelTier& tier : KernelTiers()) {
            if (!tier.runsHere()) continue;
            const std::string where = "seed " + std::to_string(GetParam()) + " round " +
                                      std::to_string(round) + " with " + tier.name;
            const Outcome got = Decode(&tier, codes, total, start);
            ASSERT_EQ(got.Decoded(), expected.Decoded()) << where;
            ASSERT_EQ(got.GuardAfter(), expected.GuardAfter()) << where;
            ASSERT_EQ(got.at, expected.at) << where;
            ASSERT_EQ(got.consumed, expected.consumed) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunLengthKernels, testing::Range(1u, 9u));

// A row that flat runs fill exactly, then a run of zero and more codes: the run of zero is the
// next row's first code, whichever store ends the row (the whole stores of flat content or the
// exact ones of its last bytes).
TEST(RunLengthKernels, ARunOfZeroAfterAFullRowIsTheNextRows) {
    for (const uint32_t runs : {1u, 2u, 6u, 7u, 40u})
        for (const uint8_t count : {uint8_t{9}, uint8_t{12}, uint8_t{63}}) {
            Bytes codes;
            for (uint32_t k = 0; k < runs; ++k)
                codes.insert(codes.end(), {static_cast<uint8_t>(0xC0 + count), 0x11});
            codes.insert(codes.end(), {0xC0, 0x22, 0xC0, 0x33});
            codes.insert(codes.end(), 200, 0x44);
            const uint32_t total = runs * count;
            const Outcome expected = Decode(nullptr, codes, total, 0);
            ASSERT_EQ(expected.consumed, 2 * runs);
            for (const KernelTier& tier : KernelTiers()) {
                if (!tier.runsHere()) continue;
                const Outcome got = Decode(&tier, codes, total, 0);
                const std::string where = std::string(tier.name) + " runs " + std::to_string(runs) +
                                          " of " + std::to_string(count);
                EXPECT_EQ(got.consumed, expected.consumed) << where;
                EXPECT_EQ(got.Decoded(), expected.Decoded()) << where;
                EXPECT_EQ(got.GuardAfter(), expected.GuardAfter()) << where;
            }
        }
}

}  // namespace
