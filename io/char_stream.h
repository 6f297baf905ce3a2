// The get-byte rule of the buffered character stream, expanded inline wherever a byte is read.
#pragma once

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
