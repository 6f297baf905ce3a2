// Flat content: long runs with a few literals or short runs between them (a 1-bit page's runs of
// about 12 bytes with single bytes between them, the bands of a flat 8-bit page), decoded a code at
// a time, each run with one store, for the kernel sets that fill a run with one wide store
// (Tier::StoreRun). Internal linkage, as in pcx/kernels/run_length_blocks.h.
//
// A code at a time, because the block scanner's fixed cost per block of 64 code bytes is most of
// the work on such rows: a block makes some 300 row bytes of a few dozen codes. Each step needs
// a test of the row's room (every store of a step reaches at most kFlatReach bytes past its start)
// and of the codes' end; stretches end where two codes in a row are not long runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// Runs this long or longer make flat content.
constexpr uint8_t kFlatRunCode = 0xC0 + 9;
constexpr std::ptrdiff_t kFlatReach = 64;

// True when a flat stretch starts at the code c.
inline bool StartsFlat(uint8_t c) {
    return c >= kFlatRunCode;
}

// On entry: codes[next, end) are buffered code bytes, *next a code; o is where the row's next
// byte goes, rowEnd the row's end. Decodes whole steps while the row has kFlatReach bytes of room
// and a run's code and value are buffered, up to two codes in a row that are not long runs; then,
// when that came within kFlatReach bytes of the row's end, the row's last steps with exact stores
// (Tier::StoreRunExactly), up to the row's end or the run cut at it. On return next and o are past
// the steps decoded (none, when the row or the codes are too short for a step), every store inside
// [o, rowEnd). True when it decoded the row's last steps.
//
// The tests are branches, not arithmetic: taken the same way step after step, they cost nothing,
// while a count kept without branches (a conditional move) put 30% on 1-bit flat rows.
template <typename Tier>
inline bool DecodeFlatRuns(const uint8_t*& next, const uint8_t* end, uint8_t*& o,
                           const uint8_t* rowEnd) {
    const uint8_t* p = next;
    uint8_t* w = o;
    uint32_t notLong = 0;  // codes in a row that are not long runs
    while (rowEnd - w >= kFlatReach && end - p >= 2) {
        const uint8_t c = *p;
        if (c >= 0xC0) {
            const uint32_t count = c & 0x3F;
            Tier::StoreRun(w, p[1], count);
            w += count;
            p += 2;
            if (c >= kFlatRunCode)
                notLong = 0;
            else if (++notLong == 2)
                break;
        } else {
            *w++ = c;
            ++p;
            if (++notLong == 2) break;
        }
    }
    const bool last = p != next && rowEnd - w < kFlatReach;
    if (last) {
        while (end - p >= 2 && w != rowEnd) {
            const uint8_t c = *p;
            if (c >= 0xC0) {
                const uint32_t count = c & 0x3F;
                if (count > static_cast<std::size_t>(rowEnd - w)) break;
                Tier::StoreRunExactly(w, p[1], count);
                w += count;
                p += 2;
            } else {
                *w++ = c;
                ++p;
            }
        }
    }
    next = p;
    o = w;
    return last;
}

}  // namespace
