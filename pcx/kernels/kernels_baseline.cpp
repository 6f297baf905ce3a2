// The baseline kernels: plain C++ that every processor runs, whatever the target.
#include <bit>
#include <cstring>

#include "pcx/kernels/kernel_tiers.h"
#include "pcx/kernels/portable_conversions.h"
#include "pcx/kernels/run_length_blocks.h"

namespace {

struct BaselineBlocks {
    static constexpr bool kDecodesShortBlocks = false;
    static std::ptrdiff_t DecodeShortBlock(const uint8_t*, uint64_t, uint64_t, uint8_t*) {
        return -1;
    }

    // The masks a word at a time: the top bit of each byte, gathered into one byte in memory
    // order.
    static BlockBytes Scan(const uint8_t* p) {
        const auto gather = [](uint64_t tops) { return (tops * 0x0002040810204081u) >> 56; };
        BlockBytes masks{0, 0};
        for (std::size_t w = 0; w < kBlock / kWord; ++w) {
            uint64_t word;
            std::memcpy(&word, p + kWord * w, sizeof word);
            if constexpr (!kLittleEndian) word = __builtin_bswap64(word);  // byte k at bits 8k
            constexpr uint64_t kTops = 0x8080808080808080u;
            // A count of 9 or more reaches bit 6 once 0x37 is added (and no further than 0x76).
            const uint64_t counts = (word & 0x3F3F3F3F3F3F3F3Fu) + 0x3737373737373737u;
            const uint64_t flagged = word & (word << 1) & kTops;
            masks.flagged |= gather(flagged) << (8 * w);
            masks.longCodes |= gather(flagged & (counts << 1)) << (8 * w);
        }
        return masks;
    }

    static bool StoreLiteralsAndRun(uint8_t*, const uint8_t*, std::size_t, uint8_t) {
        return false;
    }
};

std::size_t DecodeRunsBaseline(const uint8_t* codes, std::size_t size, uint8_t* row, uint32_t total,
                               uint32_t* at) {
    return DecodeBlocks<BaselineBlocks>(codes, size, row, total, at);
}

constexpr Kernels MakeBaselineKernels() {
    Kernels k{DecodeRunsBaseline, {}};
    for (std::size_t c = 0; c < kConversionCount; ++c) k.convert[c] = kPortableConversions[c];
    return k;
}

}  // namespace

constinit const Kernels kBaselineKernels = MakeBaselineKernels();
