// The buffered character stream: a 2048-byte buffer in front of the host's file object, one
// byte position from the start of the file, and little-endian number readers.
//
// States (all derived from left, count and base):
//   new       left 0, count 0, base 0: the first byte read refills from position 0
//   buffered  count > 0, 0 <= left <= count: bytes come from buffer
//   drained   left 0: the next byte read refills from base + count
//   emptied   count 0, left 0, base at a seek's target: the next read refills from there
//   ended     count 0, left < 0: every read asks the host again and answers -1 while it has
//             no bytes; the told position grows by one per read, left stops at -32768
#include "io/char_stream.h"

#include <cstddef>

#include "io/heap.h"
#include "io/host_calls.h"

static_assert(offsetof(CharHandle, left) == 0 && offsetof(CharHandle, count) == 4 &&
                  offsetof(CharHandle, base) == 8 && offsetof(CharHandle, buffer) == 12,
              "CharHandle keeps its field order");
static_assert(offsetof(CharHandle, next) > offsetof(CharHandle, buffer) &&
              offsetof(CharHandle, block) > offsetof(CharHandle, next));

extern "C" {

PCX_EXPORT CharHandle* VwBlockToChar(BlockHandle block) {
    auto* fp = static_cast<CharHandle*>(HeapAlloc(sizeof(CharHandle)));
    if (!fp) return nullptr;
    fp->left = 0;
    fp->count = 0;
    fp->base = 0;
    fp->next = fp->buffer;
    fp->block = block;
    return fp;
}

PCX_EXPORT BlockHandle VwCharToBlock(CharHandle* fp) {
    BlockHandle block = fp->block;
    HeapFree(fp);
    return block;
}

}  // extern "C"

intptr_t RefillNotingEnd(CharHandle* fp, bool* atEnd) {
    fp->base += fp->count;
    // The block must stand at base when it reads. A failed tell reports no position, so the
    // block is moved to base anyway.
    uint32_t where = 0;
    if (HostTell(fp->block, &where) != 0 || where != fp->base)
        (void)HostSeek(fp->block, SeekStart, static_cast<int32_t>(fp->base));
    const bool failed = HostRead(fp->block, fp->buffer, CharBufferSize, &fp->count) != 0;
    if (failed) fp->count = 0;
    // A host that reports more than it was asked for is held to the buffer.
    if (fp->count > CharBufferSize) fp->count = CharBufferSize;
    *atEnd = fp->count == 0 && !failed;
    if (fp->count == 0) return -1;
    fp->left = static_cast<int16_t>(fp->count - 1);
    fp->next = fp->buffer + 1;
    return fp->buffer[0];
}

extern "C" {

PCX_EXPORT intptr_t vxfilbuf(CharHandle* fp) {
    bool atEnd;
    return RefillNotingEnd(fp, &atEnd);
}

PCX_EXPORT uint32_t VwCharTell(CharHandle* fp) {
    return fp->base + fp->count - static_cast<uint32_t>(static_cast<int32_t>(fp->left));
}

PCX_EXPORT intptr_t VwCharSeek(CharHandle* fp, int32_t offset, int16_t whence) {
    uint32_t target;
    if (whence == SeekCurrent) {
        target = static_cast<uint32_t>(offset) + VwCharTell(fp);
    } else if (whence == SeekEnd) {
        if (HostSeek(fp->block, SeekEnd, offset) != 0) return -1;
        if (HostTell(fp->block, &target) != 0) return -1;
    } else {
        target = static_cast<uint32_t>(offset);
    }
    const uint32_t into = target - fp->base;
    if (target >= fp->base && into < fp->count) {
        fp->left = static_cast<int16_t>(fp->count - into);
        fp->next = fp->buffer + into;
        return 0;
    }
    fp->count = 0;
    fp->left = 0;
    const intptr_t moved = HostSeek(fp->block, SeekStart, static_cast<int32_t>(target));
    fp->base = target;
    return moved;
}

// A byte read that yields -1 enters the sums as -1.
PCX_EXPORT int16_t fget_short(PcxProc* proc) {
    const intptr_t low = VwCharGetByte(proc->file);
    const intptr_t high = VwCharGetByte(proc->file);
    return static_cast<int16_t>(static_cast<uint16_t>(low + 256 * high));
}

PCX_EXPORT int32_t fget_long(PcxProc* proc) {
    uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
        sum += static_cast<uint32_t>(VwCharGetByte(proc->file)) << shift;
    return static_cast<int32_t>(sum);
}

}  // extern "C"
