// The bulk of a PCX run-length row, decoded 64 code bytes at a time, for every kernel set: the
// set gives the scan of a block (Tier::Scan) and may store a stretch of literals with the short
// run after it at once (Tier::StoreLiteralsAndRun). Internal linkage, as in
// pcx/kernels/portable_conversions.h: each kernel file compiles its own copy.
//
// Of the bytes with both top bits set, a run's value is never a code: a run code escapes the
// byte after it, as an escape character does in a text scanner, and mask arithmetic finds them.
// With the run codes of a block known, a stretch of literals is copied and a run is filled with
// no test per byte.
//
// A set may also count the row bytes a block makes (Tier::BlockMakes, given the same), so that
// a block with long runs needs no test per step where the row has room for all of them.
//
// A set may also decode a whole block of short runs at once (Tier::DecodeShortBlock, when
// Tier::kDecodesShortBlocks), given the block's run codes and whether it begins with the value of
// a run coded before it; it answers the row bytes it stored, or -1 to leave the block to the
// loop of steps. It stores at most kShortBlockRoom bytes.
//
// On entry: codes[0, size) are buffered code bytes, the first of them a code; row[*at, total) is
// still to be decoded. On return: a whole number of steps consumed and decoded, every store
// inside row[*at, total), every load inside codes[0, size). Whole chunks are stored while they
// fit in the row; its last steps are stored exactly.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pcx/kernels/flat_runs.h"

namespace {

constexpr int kRunFlags = 0xC0;
constexpr int kRunCount = 0x3F;

constexpr std::size_t kBlock = 64;
constexpr std::size_t kChunk = 16;
constexpr std::size_t kWord = sizeof(uint64_t);
// The widest store of a set's StoreLiteralsAndRun.
constexpr std::size_t kWideChunk = 32;
// A block's codes may read up to two chunks past it: a stretch of literals is read in chunks from
// its start, and a wide chunk may start at the block's last code.
constexpr std::ptrdiff_t kBlockRead = kBlock + kWideChunk;
// A long run is filled with kRunFill bytes at once, a short one with a word.
constexpr std::size_t kRunFill = kRunCount + 1;
// The most a block of short runs delivers, 4 bytes a code byte (a run of a word for 2), plus a
// run whose value lies in the next block; and a step's stores reach at most a wide chunk past
// where it starts. With this much room left, a block of short runs needs no test per step.
constexpr std::ptrdiff_t kShortBlockRoom = 4 * kBlock + kWord + kWideChunk;

// Two masks of the 64 bytes at p: bit k of `flagged` is set when byte k has both top bits set;
// of the flagged bytes, bit k of `longCodes` is set when byte k, as the code of a run, is a run
// too long for one word of fill (bits of other bytes mean nothing).
struct BlockBytes {
    uint64_t flagged, longCodes;
};

// The run codes among the flagged bytes of a block. In each sequence of flagged bytes that
// begins with a code, codes and values alternate; adding the sequences that start on odd bits
// to the mask carries them over to the next even bit, which tells the parity of every sequence
// at once. `escaped` is 1 when the block begins with the value of a run coded at the end of the
// block before, and is set to the same for the next block.
inline uint64_t RunCodes(uint64_t flagged, uint64_t& escaped) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    const uint64_t candidates = flagged & ~escaped;
    const uint64_t follows = (candidates << 1) | escaped;
    const uint64_t oddStarts = candidates & ~kEven & ~follows;
    const uint64_t sequences = oddStarts + candidates;
    const uint64_t values = (kEven ^ (sequences << 1)) & follows;
    escaped = sequences < oddStarts ? 1 : 0;
    return candidates & ~values;
}

// Copies n literals in whole chunks: up to kChunk - 1 bytes past them are stored too. Most
// stretches of a photo-like row fit one chunk.
inline void CopyLiterals(uint8_t* out, const uint8_t* in, std::size_t n) {
    std::memcpy(out, in, kChunk);
    if (n > kChunk) [[unlikely]]
        for (std::size_t k = kChunk; k < n; k += kChunk) std::memcpy(out + k, in + k, kChunk);
}

// A run too long for one word of fill.
inline bool IsLongRun(uint8_t code) {
    return code > kRunFlags + kWord;
}

// Fills a run of up to kRunCount bytes: a word, or kRunFill bytes for a long run.
inline void FillRun(uint8_t* out, bool longRun, uint8_t value) {
    if (longRun) {
        std::memset(out, value, kRunFill);
    } else {
        const uint64_t word = value * 0x0101010101010101u;
        std::memcpy(out, &word, sizeof word);
    }
}

// How far past a step's start its whole-chunk stores reach: CopyLiterals's chunks, and FillRun's
// word or kRunFill bytes after the literals.
constexpr std::ptrdiff_t ChunksReach(std::size_t literals) {
    return static_cast<std::ptrdiff_t>(
        literals <= kChunk ? kChunk : (literals + kChunk - 1) / kChunk * kChunk);
}

constexpr std::ptrdiff_t StepReach(std::size_t literals, bool longRun) {
    if (longRun) return static_cast<std::ptrdiff_t>(literals + kRunFill);
    return std::max(ChunksReach(literals), static_cast<std::ptrdiff_t>(literals + kWord));
}

// Exactly n bytes, with overlapping word stores: no byte before out or from out + n on is
// touched. For the last steps of a row, where whole chunks no longer fit.
template <typename Word>
inline void StoreOverlapping(uint8_t* out, const uint8_t* in, std::size_t n) {
    Word head, tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + n - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

inline void CopyExactly(uint8_t* out, const uint8_t* in, std::size_t n) {
    if (n >= kChunk) {
        for (std::size_t k = 0; k + kChunk < n; k += kChunk) std::memcpy(out + k, in + k, kChunk);
        std::memcpy(out + n - kChunk, in + n - kChunk, kChunk);
    } else if (n >= sizeof(uint64_t)) {
        StoreOverlapping<uint64_t>(out, in, n);
    } else if (n >= sizeof(uint32_t)) {
        StoreOverlapping<uint32_t>(out, in, n);
    } else {
        for (std::size_t k = 0; k < n; ++k) out[k] = in[k];
    }
}

inline void FillExactly(uint8_t* out, uint8_t value, std::size_t n) {
    const uint64_t word = value * 0x0101010101010101u;
    if (n >= kWord) {
        for (std::size_t k = 0; k + kWord < n; k += kWord) std::memcpy(out + k, &word, kWord);
        std::memcpy(out + n - kWord, &word, kWord);
    } else if (n >= sizeof(uint32_t)) {
        const auto half = static_cast<uint32_t>(word);
        std::memcpy(out, &half, sizeof half);
        std::memcpy(out + n - sizeof half, &half, sizeof half);
    } else {
        for (std::size_t k = 0; k < n; ++k) out[k] = value;
    }
}

template <typename Tier>
std::size_t DecodeBlocks(const uint8_t* codes, std::size_t size, uint8_t* row, uint32_t total,
                         uint32_t* at) {
    const uint8_t* block = codes;
    const uint8_t* const end = codes + size;
    const uint8_t* next = block;  // the next code
    uint8_t* o = row + *at;
    uint8_t* const rowEnd = row + total;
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
    // The literals up to `to`, cut at the row's end, with exact stores. True when the row is full.
    const auto literalsExactly = [&](const uint8_t* to) {
        const std::size_t room = static_cast<std::size_t>(rowEnd - o);
        const std::size_t literals = std::min(static_cast<std::size_t>(to - next), room);
        CopyExactly(o, next, literals);
        o += literals;
        next += literals;
        return literals == room;
    };
    uint64_t escaped = 0;  // the block begins with a run's value
    for (; end - block >= kBlockRead; block += kBlock) {
        // A set that stores a run with one store (flat_runs.h): flat content a code at a time,
        // then the block from where it stopped. Like a block's, its codes end where the bytes
        // that are only read begin.
        if constexpr (requires { Tier::StoreRun(o, uint8_t{}); }) {
            if (StartsFlat(*next)) {
                uint32_t used, made;
                const auto size = static_cast<uint32_t>(
                    std::min<std::ptrdiff_t>(end - (kBlockRead - kBlock) - next, UINT32_MAX));
                const bool rowDone = DecodeFlatRuns<Tier>(
                    next, size, o, static_cast<uint32_t>(rowEnd - o), used, made);
                next += used;
                o += made;
                if (rowDone) goto done;
                if (used != 0) {
                    block = next;
                    escaped = 0;
                    if (end - block < kBlockRead) break;
                }
            }
        }
        const BlockBytes bytes = Tier::Scan(block);
        const uint64_t valueFirst = escaped;
        uint64_t runs = RunCodes(bytes.flagged, escaped);
        const auto runAt = [&] { return block + static_cast<unsigned>(std::countr_zero(runs)); };
        if constexpr (Tier::kDecodesShortBlocks) {
            // Near the row's end, a block of short runs is decoded into room of its own and
            // copied exactly, while the row goes on past it.
            if ((runs & bytes.longCodes) == 0 && rowEnd - o < kShortBlockRoom) {
                alignas(32) uint8_t room[kShortBlockRoom];
                const std::ptrdiff_t made = Tier::DecodeShortBlock(block, runs, valueFirst, room);
                if (made >= 0 && made < rowEnd - o) {
                    CopyExactly(o, room, static_cast<std::size_t>(made));
                    o += made;
                    next = block + kBlock + escaped;
                    continue;
                }
            }
        }
        if ((runs & bytes.longCodes) == 0 && rowEnd - o >= kShortBlockRoom) {
            // A set that decodes a block of short runs in one piece: the whole block's codes,
            // and the value of a run coded in its last byte.
            if constexpr (Tier::kDecodesShortBlocks) {
                const std::ptrdiff_t made = Tier::DecodeShortBlock(block, runs, valueFirst, o);
                if (made >= 0) [[likely]] {
                    o += made;
                    next = block + kBlock + escaped;
                    continue;
                }
            }
            for (; runs != 0; runs &= runs - 1) {
                const uint8_t* const run = runAt();
                const std::size_t literals = static_cast<std::size_t>(run - next);
                if (Tier::StoreLiteralsAndRun(o, next, literals, run[1])) [[likely]] {
                    o += literals + (run[0] & kRunCount);
                    next = run + 2;
                    continue;
                }
                step(run, false);
            }
        } else {
            // A set that counts the row bytes of a block (Tier::BlockMakes): when the row has
            // room for all of them and a long run's fill past them, no step needs a test.
            if constexpr (requires { Tier::BlockMakes(block, runs, valueFirst); }) {
                if (rowEnd - o >= Tier::BlockMakes(block, runs, valueFirst) +
                                      static_cast<std::ptrdiff_t>(kRunFill))
                    for (; runs != 0; runs &= runs - 1) step(runAt(), IsLongRun(runAt()[0]));
            }
            for (; runs != 0; runs &= runs - 1) {
                const uint8_t* const run = runAt();
                const bool longRun = IsLongRun(run[0]);
                if (rowEnd - o >= StepReach(static_cast<std::size_t>(run - next), longRun))
                    [[likely]] {
                    step(run, longRun);
                    continue;
                }
                // Near the row's end: exact stores, the literals and the run cut at the end.
                if (literalsExactly(run)) goto done;
                const std::size_t n =
                    std::min<std::size_t>(run[0] & kRunCount, static_cast<std::size_t>(rowEnd - o));
                FillExactly(o, run[1], n);
                o += n;
                next = run + 2;
                if (o == rowEnd) goto done;
            }
        }
        // The literals up to the block's end, if any.
        if (next < block + kBlock) {
            const std::ptrdiff_t literals = block + kBlock - next;
            if (rowEnd - o >= ChunksReach(static_cast<std::size_t>(literals))) {
                CopyLiterals(o, next, static_cast<std::size_t>(literals));
                o += literals;
                next += literals;
            } else if (literalsExactly(block + kBlock)) {
                goto done;
            }
        }
    }
done:
    *at = static_cast<uint32_t>(o - row);
    return static_cast<std::size_t>(next - codes);
}

}  // namespace
