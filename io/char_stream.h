// The get-byte rule of the buffered character stream, expanded inline wherever a byte is read,
// and the calls with which the row decoders take the buffered bytes in bulk. The position rule,
// base + count - left, is kept here and in char_stream.cpp alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pcxfilter.h"

// The next byte of the stream, 0 to 255, or -1 when no data are left. A decrement, a sign test
// and a pointer step; the refill (vxfilbuf) is the only call, once per buffer.
// left stops at -32768: past the end every read answers -1 without wrapping into the buffer.
inline intptr_t VwCharGetByte(CharHandle* fp) {
    if (fp->left > 0) {
        --fp->left;
        return *fp->next++;
    }
    if (fp->left > INT16_MIN) --fp->left;
    return vxfilbuf(fp);
}

// The bytes buffered and not yet handed out, the next byte first; empty when none are.
inline std::span<const uint8_t> BufferedBytes(const CharHandle* fp) {
    if (fp->left <= 0) return {};
    return {fp->next, static_cast<std::size_t>(fp->left)};
}

// The first n bytes of BufferedBytes() were used (n at most their number): the stream moves on
// past them, as n byte reads would.
inline void UseBuffered(CharHandle* fp, std::size_t n) {
    fp->next += n;
    fp->left = static_cast<int16_t>(fp->left - static_cast<int16_t>(n));
}

// The refill of vxfilbuf that also tells why it found no bytes: *atEnd is set when the host's
// read succeeded with none, the end of the file, and cleared otherwise (bytes came, or the read
// failed, which a later read may not repeat).
intptr_t RefillNotingEnd(CharHandle* fp, bool* atEnd);

// VwCharGetByte that also tells when its -1 is the end of the file (RefillNotingEnd).
inline intptr_t GetByteNotingEnd(CharHandle* fp, bool* atEnd) {
    *atEnd = false;
    if (fp->left > 0) {
        --fp->left;
        return *fp->next++;
    }
    if (fp->left > INT16_MIN) --fp->left;
    return RefillNotingEnd(fp, atEnd);
}

// At the end of the file, n more byte reads, each answering -1: the position moves on as they
// would move it (left stops at -32768), without asking the host again.
inline void ReadPastEnd(CharHandle* fp, uint32_t n) {
    const int32_t left = fp->left - static_cast<int32_t>(std::min<uint32_t>(n, 1u << 16));
    fp->left = static_cast<int16_t>(left < INT16_MIN ? INT16_MIN : left);
}
