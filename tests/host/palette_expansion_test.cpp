// Expansion of 8-bit and 4-bit indices into RGB on every path this processor runs, against the
// colours looked up one pixel at a time: at widths 1 to 300 and one wide row, from every start
// alignment, rows of noise and rows of runs (of 1 to 80 equal indices, as flat pages hold), with
// nothing written past the row.
#include "host/kit/palette_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hosttest {
namespace {

using pcxhost::ExpansionPath;

std::string Name(ExpansionPath path) {
    switch (path) {
        case ExpansionPath::Portable:
            return "portable";
        case ExpansionPath::Avx2:
            return "AVX2";
        case ExpansionPath::Avx512:
            return "AVX-512";
    }
    return "?";
}

// 1 to 300 pixels, past the blocks of every path and their tails, and the widest row.
std::vector<int> Widths() {
    std::vector<int> widths;
    for (int width = 1; width <= 300; ++width) widths.push_back(width);
    widths.push_back(32767);
    return widths;
}

TEST(PaletteExpansion, EveryPathGivesEachPixelItsColourAndWritesNothingPastTheRow) {
    std::mt19937 random(7);
    pcxhost::ColourWords colours{};
    for (uint32_t& word : colours) word = random();  // the fourth byte is never to be stored
    constexpr uint8_t kGuard = 0xA5;
    for (ExpansionPath path : pcxhost::AvailableExpansionPaths()) {
        SCOPED_TRACE(Name(path));
        for (int width : Widths()) {
            for (auto [start, runs] :
                 {std::pair{0, false}, {1, false}, {5, false}, {0, true}, {3, true}}) {
                std::vector<uint8_t> indices(start + width);
                for (std::size_t x = 0; x < indices.size();) {
                    const std::size_t run = runs ? 1 + random() % 80 : 1;
                    const auto index = uint8_t(random());
                    for (std::size_t end = std::min(indices.size(), x + run); x < end; ++x)
                        indices[x] = index;
                }
                std::vector<uint8_t> out(start + 3 * width + 64, kGuard);
                pcxhost::ExpandIndices(indices.data() + start, width, colours, out.data() + start,
                                       path);
                std::vector<uint8_t> expected(out.size(), kGuard);
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        expected[start + 3 * x + c] =
                            uint8_t(colours[indices[start + x]] >> (8 * c));
                ASSERT_TRUE(out == expected)
                    << "width " << width << " from " << start << (runs ? ", runs" : "");
            }
        }
    }
}

TEST(PaletteExpansion, EveryPathGivesEachFourBitPixelItsColourAndWritesNothingPastTheRow) {
    std::mt19937 random(11);
    pcxhost::ColourWords colours{};
    for (uint32_t& word : colours) word = random();
    constexpr uint8_t kGuard = 0x5A;
    for (ExpansionPath path : pcxhost::AvailableExpansionPaths()) {
        SCOPED_TRACE(Name(path));
        for (int width : Widths()) {
            std::vector<uint8_t> row((width + 1) / 2);
            for (uint8_t& byte : row) byte = uint8_t(random());
            std::vector<uint8_t> out(3 * width + 64, kGuard);
            pcxhost::ExpandNibbles(row.data(), width, colours, out.data(), path);
            std::vector<uint8_t> expected(out.size(), kGuard);
            for (int x = 0; x < width; ++x) {
                const unsigned index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
                for (int c = 0; c < 3; ++c)
                    expected[3 * x + c] = uint8_t(colours[index] >> (8 * c));
            }
            ASSERT_TRUE(out == expected) << "width " << width;
        }
    }
}

}  // namespace
}  // namespace hosttest
