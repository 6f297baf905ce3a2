// Every kernel set on plain buffers of exactly the bytes a kernel may touch, each a heap block of
// its own (AddressSanitizer watches them in the sanitizer build): the run-length decoder, finished
// by the exact decoder, against the rule on random codes of every kind, and every conversion
// against the baseline set's (the interleaves and the 16-bit expansion against plain ones, a
// pixel at a time), on noise and on flat stretches, with guard bytes around each row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

std::unique_ptr<uint8_t[]> Block(const Bytes& bytes) {
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

TEST(KernelRuns, EverySetDecodesAsTheRuleInsideExactBlocks) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const std::size_t total = 1 + random() % 3000;
        const Bytes codes = rletest::RandomCodes(random, 1 + random() % 4000);
        const rletest::Decoded want = rletest::DecodeByRule(codes, static_cast<int>(total), 1);
        for (const KernelTier& tier : KernelTiers()) {
            if (!tier.runsHere()) continue;
            const auto in = Block(codes);
            auto row = std::make_unique<uint8_t[]>(total);
            uint32_t at = 0;
            std::size_t used = tier.kernels->decodeRuns(in.get(), codes.size(), row.get(),
                                                        static_cast<uint32_t>(total), &at);
            ASSERT_LE(at, total);
            used += DecodeRunsExact(in.get() + used, codes.size() - used, row.get(),
                                    static_cast<uint32_t>(total), &at);
            const std::string where = std::string(tier.name) + " round " + std::to_string(round);
            if (want.ends[0] > codes.size()) {
                // The codes end first: everything up to there is decoded, and at most a run's
                // code is left over.
                EXPECT_GE(used + 1, codes.size()) << where;
                EXPECT_EQ(Hex(row.get(), at), Hex(want.rows[0].data(), at)) << where;
            } else {
                EXPECT_EQ(at, total) << where;
                EXPECT_EQ(used, want.ends[0]) << where;
                EXPECT_EQ(Hex(row.get(), total), Hex(want.rows[0])) << where;
            }
        }
    }
}

// Bits a pixel takes in each plane read, in the output, and the planes read, of each conversion.
struct ConversionShape {
    Conversion conversion;
    int planeBits, outBits, planes;
};

constexpr ConversionShape kShapes[] = {
    {Conversion::Merge1x2To4, 1, 4, 2},  {Conversion::Merge1x3To4, 1, 4, 3},
    {Conversion::Merge1x4To4, 1, 4, 4},  {Conversion::Merge2x1To4, 2, 4, 1},
    {Conversion::Merge2x2To4, 2, 4, 2},  {Conversion::Merge2x3To8, 2, 8, 3},
    {Conversion::Merge2x4To8, 2, 8, 4},  {Conversion::Merge4x2To8, 4, 8, 2},
    {Conversion::Words16, 16, 24, 1},    {Conversion::Interleave3, 8, 24, 3},
    {Conversion::Interleave4, 8, 32, 4},
};

// The interleaves byte by byte: plane p gives byte p of each pixel.
Bytes PlainInterleave(const uint8_t* const* planes, int planeCount, uint32_t width) {
    Bytes out;
    for (uint32_t x = 0; x < width; ++x)
        for (int p = 0; p < planeCount; ++p) out.push_back(planes[p][x]);
    return out;
}

// 16-bit words expanded one by one: three fields of 5 bits (bit 15 ignored), each widened to 8
// bits by repeating its top bits.
Bytes PlainWords16(const uint8_t* plane, uint32_t width) {
    Bytes out;
    for (uint32_t x = 0; x < width; ++x) {
        const unsigned word = plane[2 * x] | plane[2 * x + 1] << 8;
        for (const int shift : {10, 5, 0}) {
            const unsigned field = (word >> shift) & 31;
            out.push_back(static_cast<uint8_t>(field << 3 | field >> 2));
        }
    }
    return out;
}

// Plane bytes of noise, or of flat stretches (1 to 40 equal values of `unit` bytes, across the
// kernels' blocks).
Bytes PlaneBytes(std::mt19937& random, std::size_t size, bool flat, std::size_t unit) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size;) {
        const std::size_t run = flat ? 1 + random() % 40 : 1;
        const uint32_t value = random();
        for (std::size_t n = 0; n < run * unit && i < size; ++n, ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * (n % unit)));
    }
    return bytes;
}

TEST(KernelConversions, EverySetConvertsAsTheBaselineInsideExactBlocks) {
    static_assert(std::size(kShapes) == kConversionCount - 1, "every conversion is tried");
    constexpr std::size_t kGuard = 16;
    constexpr uint8_t kGuardByte = 0xA5;
    std::mt19937 random(11);
    for (const ConversionShape& shape : kShapes)
        for (const bool flat : {false, true})
            for (const uint32_t width :
                 {1u,   2u,   5u,   8u,   9u,    16u,   17u,   31u,  32u,  33u,
                  63u,  64u,  65u,  119u, 120u,  121u,  127u,  128u, 129u, 136u,
                  200u, 255u, 256u, 257u, 1000u, 1031u, 4000u, 4001u}) {
                const std::size_t planeBytes =
                    (static_cast<std::size_t>(width) * shape.planeBits + 7) / 8;
                const std::size_t outBytes =
                    (static_cast<std::size_t>(width) * shape.outBits + 7) / 8;
                std::vector<std::unique_ptr<uint8_t[]>> planes;
                const uint8_t* planePointers[4] = {};
                for (int p = 0; p < shape.planes; ++p) {
                    const std::size_t unit = shape.planeBits == 16 ? 2 : 1;
                    planes.push_back(Block(PlaneBytes(random, planeBytes, flat, unit)));
                    planePointers[p] = planes.back().get();
                }
                Bytes baseline;
                if (shape.conversion == Conversion::Interleave3 ||
                    shape.conversion == Conversion::Interleave4)
                    baseline = PlainInterleave(planePointers, shape.planes, width);
                if (shape.conversion == Conversion::Words16)
                    baseline = PlainWords16(planePointers[0], width);
                for (const KernelTier& tier : KernelTiers()) {
                    if (!tier.runsHere()) continue;
                    // Guard bytes on both sides, besides the exact block under AddressSanitizer.
                    const Bytes guarded(outBytes + 2 * kGuard, kGuardByte);
                    auto out = Block(guarded);
                    tier.kernels->Converter(shape.conversion)(planePointers, width,
                                                              out.get() + kGuard);
                    const std::string where = std::string(tier.name) + " conversion " +
                                              std::to_string(static_cast<int>(shape.conversion)) +
                                              " width " + std::to_string(width) +
                                              (flat ? " flat" : "");
                    const Bytes got(out.get() + kGuard, out.get() + kGuard + outBytes);
                    EXPECT_EQ(Hex(out.get(), kGuard), Hex(guarded.data(), kGuard)) << where;
                    EXPECT_EQ(Hex(out.get() + kGuard + outBytes, kGuard),
                              Hex(guarded.data(), kGuard))
                        << where;
                    if (baseline.empty())
                        baseline = got;
                    else
                        EXPECT_EQ(Hex(got), Hex(baseline)) << where;
                }
            }
}

}  // namespace
