// PCX run-length rows, decoded from the stream's buffer into a row of all planes.
#include "pcx/run_length.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "io/char_stream.h"
#include "pcx/geometry.h"
#include "pcx/instruction_set.h"
#include "pcx/kernels_avx512.h"

namespace {

constexpr int kRunFlags = 0xC0;
constexpr int kRunCount = 0x3F;

// The bulk of a run-length row is decoded straight from the stream's buffer, 64 code bytes at a
// time. Of the bytes with both top bits set, a run's value is never a code: a run code escapes
// the byte after it, as an escape character does in a text scanner, and the same mask arithmetic
// finds them. With the run codes of a block known, a stretch of literals is copied and a run is
// filled with no test per byte.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kChunk = 16;
constexpr std::size_t kWord = sizeof(uint64_t);
// A block's codes may read up to two chunks past it: a stretch of literals is read in chunks from
// its start, and with AVX2 in one chunk of two that reaches past its run.
constexpr std::ptrdiff_t kBlockRead = kBlock + 2 * kChunk;
// Copies of literals are rounded up to whole chunks, and a run is filled a word at a time, or
// kRunFill bytes at once when longer. The bytes stored past a stretch's or a run's end are
// overwritten by the codes that follow, or lie past the row in lineBuf's slack.
constexpr std::size_t kRunFill = kRunCount + 1;
static_assert(kLineSlack >= kRunFill && kLineSlack >= kChunk);

// Two masks of the 64 bytes at p: bit k of `flagged` is set when byte k has both top bits set;
// of the flagged bytes, bit k of `longCodes` is set when byte k, as the code of a run, is a run
// too long for one word of fill (bits of other bytes mean nothing).
struct BlockBytes {
    uint64_t flagged, longCodes;
};

#if defined(__x86_64__)
BlockBytes ScanBlock(const uint8_t* p) {
    const __m128i tops = _mm_set1_epi8(static_cast<char>(kRunFlags));
    // As signed bytes, the long runs' codes are those above 0xC0 + a word.
    const __m128i shortest = _mm_set1_epi8(static_cast<char>(kRunFlags + kWord));
    BlockBytes masks{0, 0};
    for (std::size_t k = 0; k < kBlock / sizeof(__m128i); ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
        const auto bits = [](__m128i lanes) {
            return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(lanes))};
        };
        masks.flagged |= bits(_mm_cmpeq_epi8(_mm_and_si128(bytes, tops), tops)) << (16 * k);
        masks.longCodes |= bits(_mm_cmpgt_epi8(bytes, shortest)) << (16 * k);
    }
    return masks;
}
#else
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

BlockBytes ScanBlock(const uint8_t* p) {
    // The top bit of each byte, gathered into one byte in memory order.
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
#endif

#if defined(__x86_64__)
[[gnu::target("avx2")]] BlockBytes ScanBlockAvx2(const uint8_t* p) {
    const __m256i tops = _mm256_set1_epi8(static_cast<char>(kRunFlags));
    const __m256i shortest = _mm256_set1_epi8(static_cast<char>(kRunFlags + kWord));
    BlockBytes masks{0, 0};
    for (std::size_t k = 0; k < kBlock / sizeof(__m256i); ++k) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + k);
        const __m256i flagged = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, tops), tops);
        const __m256i longCodes = _mm256_cmpgt_epi8(bytes, shortest);
        masks.flagged |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(flagged))} << (32 * k);
        masks.longCodes |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(longCodes))}
                           << (32 * k);
    }
    return masks;
}

// A stretch of up to kBlendedLiterals literals and the short run after it, stored at once: the
// literals' chunk of 32 bytes with the run's value blended in from the end of the literals.
constexpr std::size_t kWideChunk = 32;
constexpr std::size_t kBlendedLiterals = kWideChunk - kWord;

// kWideChunk bytes of 0 and as many of 0xFF: the kWideChunk bytes that start `literals` bytes
// before the middle select the run's value past the literals.
constexpr std::array<uint8_t, 2 * kWideChunk> MakeRunPart() {
    std::array<uint8_t, 2 * kWideChunk> part{};
    for (std::size_t j = kWideChunk; j < part.size(); ++j) part[j] = 0xFF;
    return part;
}

constexpr auto kRunPart = MakeRunPart();
static_assert(kLineSlack >= kWideChunk && kBlockRead >= kBlock + kWideChunk);

[[gnu::target("avx2")]] void StoreLiteralsAndShortRun(uint8_t* out, const uint8_t* in,
                                                      std::size_t literals, uint8_t value) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i runPart = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kRunPart.data() + kWideChunk - literals));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_blendv_epi8(chunk, _mm256_set1_epi8(static_cast<char>(value)), runPart));
}
#endif

// The run codes among the flagged bytes of a block. In each sequence of flagged bytes that
// begins with a code, codes and values alternate; adding the sequences that start on odd bits
// to the mask carries them over to the next even bit, which tells the parity of every sequence
// at once. `escaped` is 1 when the block begins with the value of a run coded at the end of the
// block before, and is set to the same for the next block.
uint64_t RunCodes(uint64_t flagged, uint64_t& escaped) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    const uint64_t candidates = flagged & ~escaped;
    const uint64_t follows = (candidates << 1) | escaped;
    const uint64_t oddStarts = candidates & ~kEven & ~follows;
    const uint64_t sequences = oddStarts + candidates;
    const uint64_t values = (kEven ^ (sequences << 1)) & follows;
    escaped = sequences < oddStarts ? 1 : 0;
    return candidates & ~values;
}

// Copies n literals in whole chunks. Most stretches of a photo-like row fit one chunk.
void CopyLiterals(uint8_t* out, const uint8_t* in, std::size_t n) {
    std::memcpy(out, in, kChunk);
    if (n > kChunk) [[unlikely]]
        for (std::size_t k = kChunk; k < n; k += kChunk) std::memcpy(out + k, in + k, kChunk);
}

// A run too long for one word of fill.
bool IsLongRun(uint8_t code) {
    return code > kRunFlags + kWord;
}

// Fills a run of up to kRunCount bytes: a word, or kRunFill bytes for a long run.
void FillRun(uint8_t* out, bool longRun, uint8_t value) {
    if (longRun) {
        std::memset(out, value, kRunFill);
    } else {
        const uint64_t word = value * 0x0101010101010101u;
        std::memcpy(out, &word, sizeof word);
    }
}

// The most a block of short runs delivers: 32 runs of a word for 2 code bytes each.
constexpr std::ptrdiff_t kShortBlockOutput = kBlock / 2 * kWord;

// Decodes the buffered blocks of codes until the row is full or fewer than kBlockRead bytes are
// left in the buffer. A block of short runs far from the row's end is decoded with no test per
// step; otherwise one comparison a step shows that its run ends inside the row, and the step
// that reaches the row's end is cut there.
// Returns the new row position; the stream has moved past the codes consumed.
template <InstructionSet kIsa>
uint32_t DecodeBufferedBulk(CharHandle* fp, uint8_t* out, uint32_t i, uint32_t total) {
    const uint8_t* block = fp->next;
    const uint8_t* const end = fp->next + fp->left;
    const uint8_t* next = block;  // the next code
    uint8_t* o = out + i;
    uint8_t* const rowEnd = out + total;
    // The literals before a run, and the run. Short runs follow literals or not at random: their
    // literals are copied, none or some, without a test. Long runs come in flat stretches,
    // mostly one after another.
    const auto step = [&](const uint8_t* run, bool longRun) {
        const std::size_t literals = static_cast<std::size_t>(run - next);
        if (!longRun || literals != 0) CopyLiterals(o, next, literals);
        o += literals;
        FillRun(o, longRun, run[1]);
        o += run[0] & kRunCount;
        next = run + 2;
    };
    // The literals up to `to`, cut at the row's end. True when they fill the row.
    const auto literalsUpTo = [&](const uint8_t* to) {
        if (next >= to) return false;
        const std::size_t room = static_cast<std::size_t>(rowEnd - o);
        const std::size_t literals = std::min(static_cast<std::size_t>(to - next), room);
        CopyLiterals(o, next, literals);
        o += literals;
        next += literals;
        return literals == room;
    };
    uint64_t escaped = 0;  // the block begins with a run's value
    for (; end - block >= kBlockRead; block += kBlock) {
#if defined(__x86_64__)
        const BlockBytes bytes =
            kIsa == InstructionSet::Avx2 ? ScanBlockAvx2(block) : ScanBlock(block);
#else
        const BlockBytes bytes = ScanBlock(block);
#endif
        uint64_t codes = RunCodes(bytes.flagged, escaped);
        const auto runAt = [&] { return block + static_cast<unsigned>(std::countr_zero(codes)); };
        if ((codes & bytes.longCodes) == 0 && rowEnd - o > kShortBlockOutput) {
            for (; codes != 0; codes &= codes - 1) {
                const uint8_t* const run = runAt();
#if defined(__x86_64__)
                const std::size_t literals = static_cast<std::size_t>(run - next);
                if (kIsa == InstructionSet::Avx2 && literals <= kBlendedLiterals) [[likely]] {
                    StoreLiteralsAndShortRun(o, next, literals, run[1]);
                    o += literals + (run[0] & kRunCount);
                    next = run + 2;
                    continue;
                }
#endif
                step(run, false);
            }
        } else {
            for (; codes != 0; codes &= codes - 1) {
                const uint8_t* const run = runAt();
                const std::ptrdiff_t literals = run - next;
                if (rowEnd - o > literals + (run[0] & kRunCount)) [[likely]] {
                    step(run, IsLongRun(run[0]));
                    continue;
                }
                if (literalsUpTo(run)) goto done;
                FillRun(o, IsLongRun(run[0]), run[1]);
                o +=
                    std::min<std::size_t>(run[0] & kRunCount, static_cast<std::size_t>(rowEnd - o));
                next = run + 2;
                if (o == rowEnd) goto done;
            }
        }
        if (literalsUpTo(block + kBlock)) goto done;
    }
done:
    fp->left = static_cast<int16_t>(fp->left - (next - fp->next));
    fp->next = const_cast<uint8_t*>(next);
    return static_cast<uint32_t>(o - out);
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] uint32_t DecodeBufferedBulkAvx2(CharHandle* fp, uint8_t* out,
                                                                      uint32_t i, uint32_t total) {
    return DecodeBufferedBulk<InstructionSet::Avx2>(fp, out, i, total);
}
#endif

}  // namespace

// Codes come straight from the buffer: in bulk, then one by one near the buffer's end while two
// or more bytes are buffered, so that a run's value byte is there too. The last byte of a buffer
// goes through the get-byte rule, which refills. Past the end of the data a code reads as -1, a
// run of 63, and its value as 0xFF.
void DecodeRunLengthRow(CharHandle* fp, uint8_t* out, uint32_t total) {
#if defined(__x86_64__)
    const InstructionSet set = ChosenInstructionSet();
    const auto bulk = set == InstructionSet::Avx2 ? DecodeBufferedBulkAvx2
                                                  : DecodeBufferedBulk<InstructionSet::Baseline>;
#else
    const auto bulk = DecodeBufferedBulk<InstructionSet::Baseline>;
#endif
    uint32_t i = 0;
    while (i < total) {
#if defined(__x86_64__)
        if (set == InstructionSet::Avx512) {
            // Whole codes while a window of them is buffered; the run cut at the row's end, and
            // the codes at the buffer's end, go one by one below.
            if (fp->left >= static_cast<int16_t>(kAvx512CodeWindow)) {
                const RunLengthProgress done = DecodeRunsAvx512(
                    fp->next, static_cast<uint32_t>(fp->left), out + i, total - i);
                fp->next += done.consumed;
                fp->left = static_cast<int16_t>(fp->left - static_cast<int32_t>(done.consumed));
                i += done.produced;
                if (i == total) break;
            }
        } else
#endif
            if (fp->left >= kBlockRead) {
            i = bulk(fp, out, i, total);
            continue;
        }
        if (fp->left >= 2) {
            const uint8_t* p = fp->next;
            const uint8_t* const last = p + fp->left - 1;  // a code here has its value at last
            while (i < total && p < last) {
                const uint8_t c = *p++;
                if ((c & kRunFlags) == kRunFlags) {
                    std::memset(out + i, *p++, kRunFill);
                    i += std::min<uint32_t>(c & kRunCount, total - i);
                } else {
                    out[i++] = c;
                }
            }
            fp->left = static_cast<int16_t>(fp->left - (p - fp->next));
            fp->next = const_cast<uint8_t*>(p);
            continue;
        }
        const intptr_t c = VwCharGetByte(fp);
        if ((c & kRunFlags) == kRunFlags) {
            const intptr_t v = VwCharGetByte(fp);
            std::memset(out + i, static_cast<uint8_t>(v), kRunFill);
            i += std::min<uint32_t>(static_cast<uint32_t>(c & kRunCount), total - i);
        } else {
            out[i++] = static_cast<uint8_t>(c);
        }
    }
}
