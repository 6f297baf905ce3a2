// The library's one way to the process heap. The shipped library links heap.cpp; the test
// build links a heap that can be told to fail, so that exhausted-heap paths run for real.
#pragma once

#include <cstddef>

void* HeapAlloc(std::size_t size);        // uninitialised block, or null
void* HeapAllocZeroed(std::size_t size);  // zero-filled block, or null
void HeapFree(void* block);               // null is accepted
