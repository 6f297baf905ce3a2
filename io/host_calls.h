// Thin wrappers over the host file object's operations. Every call the library makes on a
// BlockHandle goes through one of these; a host answer other than 0 becomes -1 here.
#pragma once

#include "pcxfilter.h"

inline intptr_t HostRead(BlockHandle block, uint8_t* buffer, uint32_t size, uint32_t* count) {
    return block->read(block, buffer, size, count) == 0 ? 0 : -1;
}

inline intptr_t HostSeek(BlockHandle block, uint32_t whence, int32_t offset) {
    return block->seek(block, whence, offset) == 0 ? 0 : -1;
}

inline intptr_t HostTell(BlockHandle block, uint32_t* position) {
    return block->tell(block, position) == 0 ? 0 : -1;
}

inline void HostClose(BlockHandle block) {
    (void)block->close(block);
}

inline intptr_t HostOpen(BlockHandle through, BlockHandle* newHandle, uintptr_t specKind,
                         const void* spec) {
    return through->open(newHandle, specKind, spec, 1) == 0 ? 0 : -1;
}
