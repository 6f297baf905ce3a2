/*
 * Serves the library's heap calls straight from malloc, calloc and free.
 */
#include "io/heap.h"

#include <cstdlib>

void* HeapAlloc(std::size_t size) {
    return std::malloc(size);
}

void* HeapAllocZeroed(std::size_t size) {
    return std::calloc(1, size);
}

void HeapFree(void* block) {
    std::free(block);
}
