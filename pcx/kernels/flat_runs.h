// Flat content: long runs with a few literals or short runs between them (a 1-bit page's runs of
// about 12 bytes with single bytes between them, the bands of a flat 8-bit page), decoded a code
// at a time, each run filled by Tier::StoreRun with kFlatReach bytes whatever its count, for the
// kernel sets that have such a store. Internal linkage, as in pcx/kernels/run_length_blocks.h.
//
// A code at a time, because the block scanner's fixed cost per block of 64 code bytes is most of
// the work on such rows: a block makes some 300 row bytes of a few dozen codes. Each step tests
// the row's room and the codes' end, and a stretch ends where two codes in a row are not long
// runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// Runs this long or longer make flat content.
constexpr uint8_t kFlatRunCode = 0xC0 + 9;
constexpr uint32_t kFlatReach = 64;

// True when a flat stretch starts at the code c.
inline bool StartsFlat(uint8_t c) {
    return c >= kFlatRunCode;
}

// Decodes codes[0, size) into out[0, room) from their starts, whole steps only, and tells how many
// code bytes it used and row bytes it made. Goes on while the row has kFlatReach bytes of room and
// a run's code and value are buffered, up to two codes in a row that are not long runs; then, if
// that came within kFlatReach bytes of the row's end, the row's last steps with exact stores
// (Tier::StoreRunExactly), up to the row's end, the run cut at it, or the codes' end. True in that
// case: what is left of the row is the exact decoder's. Every store inside out[0, room).
//
// The tests are branches, not arithmetic: taken the same way step after step, they cost nothing,
// while a count kept without branches (a conditional move) took 30% longer on 1-bit flat rows,
// and one loop for both parts, its room tested a step, 20 to 30% longer on flat rows.
template <typename Tier>
inline bool DecodeFlatRuns(const uint8_t* codes, uint32_t size, uint8_t* out, uint32_t room,
                           uint32_t& used, uint32_t& made) {
    const uint8_t* p = codes;
    const uint8_t* const end = codes + size;
    uint8_t* w = out;
    uint8_t* const rowEnd = out + room;
    uint32_t notLong = 0;  // codes in a row that are not long runs
    if (room >= kFlatReach && size >= 2) {
        // The last places of a step: its code and value inside the codes, its stores inside the
        // row. Long runs first: each branch falls through where flat rows go on.
        const uint8_t* const lastCode = end - 2;
        const uint8_t* const lastStep = rowEnd - kFlatReach;
        while (w <= lastStep && p <= lastCode) {
            const uint8_t c = *p;
            if (c >= kFlatRunCode) {
                Tier::StoreRun(w, p[1]);
                w += c & 0x3F;
                p += 2;
                notLong = 0;
            } else if (c >= 0xC0) {
                Tier::StoreRun(w, p[1]);
                w += c & 0x3F;
                p += 2;
                if (++notLong == 2) break;
            } else {
                *w++ = c;
                ++p;
                if (++notLong == 2) break;
            }
        }
    }
    // The row's last steps, exactly.
    bool rowDone = false;
    if (rowEnd - w < kFlatReach) {
        for (; end - p >= 2 && w != rowEnd; ++p) {
            const uint8_t c = *p;
            const uint32_t count = c >= 0xC0 ? c & 0x3F : 1;
            if (count > static_cast<std::size_t>(rowEnd - w)) break;
            if (c >= 0xC0)
                Tier::StoreRunExactly(w, *++p, count);
            else
                *w = c;
            w += count;
        }
        rowDone = true;
    }
    used = static_cast<uint32_t>(p - codes);
    made = static_cast<uint32_t>(w - out);
    return rowDone;
}

}  // namespace
