// The bulk run-length decoder against the rule itself. Rows are decoded 64 code bytes at a time
// straight from the stream's buffer, and byte by byte near the end of a row or of a buffer;
// these cases mix literals, runs of every length (0 and past the row's end included), run
// values of 0xC0 and above, and data that ends early, over rows of many widths and planes, so
// that stretches, runs and values fall on every side of the block, row and buffer edges. Each
// row and the stream position after it must equal a plain reading of the rule, with each
// instruction set the machine runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/chosen_kernels.h"
#include "tests/run_length_rule.h"

namespace {

using imagetest::Bytes;

using rletest::DecodeByRule;
using rletest::Decoded;
using rletest::RandomCodes;

class RunLengthBulk : public testing::TestWithParam<uint32_t> {};

TEST_P(RunLengthBulk, RowsAndPositionsAsTheRuleGives) {
    std::mt19937 random(GetParam());
    for (int round = 0; round < 24; ++round) {
        imagetest::Header h;
        h.planes = 1 + static_cast<int>(random() % 4);
        const int widths[] = {1, 63, 64, 65, 79, 80, 81, 143, 144, 145, 500, 2047, 2048, 3001};
        h.bytesPerLine =
            random() % 2 ? widths[random() % 14] : 1 + static_cast<int>(random() % 4000);
        h.bytesPerLine = std::min(h.bytesPerLine, 32767 / h.planes);
        h.width = h.bytesPerLine * 8;  // one-bit planes: every row is read, none refused
        h.bitsPerPlane = 1;
        h.height = 1 + static_cast<int>(random() % 12);
        const int total = h.planes * h.bytesPerLine;
        // Enough codes for most rows; some files end early.
        const auto size = static_cast<std::size_t>(total) * h.height * (1 + random() % 3) / 2;
        const Bytes codes = RandomCodes(random, size);
        const Decoded expected = DecodeByRule(codes, total, h.height);

        for (const InstructionSet set : testcpu::Runnable())
            for (uint32_t readSize : {2048u, kit::kReadAll, 7u}) {
                testcpu::Guard chosen(set);
                kit::DriverOptions options;
                options.bytesPerRead = readSize;
                kit::Session s(imagetest::PcxFile(h, codes), options);
                ASSERT_EQ(s.Open(IdPcx), 0);
                ASSERT_EQ(s.Section(), 0);
                for (int y = 0; y < h.height; ++y) {
                    ASSERT_EQ(s.Read(), 0);
                    const std::string where = "seed " + std::to_string(GetParam()) + " round " +
                                              std::to_string(round) + " row " + std::to_string(y) +
                                              " read " + kit::ReadSizeName(readSize) + " with " +
                                              testcpu::Name(set);
                    ASSERT_EQ(imagetest::Hex(s.proc()->lineBuf, total),
                              imagetest::Hex(expected.rows[y]))
                        << where;
                    ASSERT_EQ(s.Save().savePos, fixture::kPcxHeaderSize + expected.ends[y])
                        << where;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunLengthBulk, testing::Range(1u, 9u));

}  // namespace
