// Control of the test build's heap. The library takes every block through HeapAlloc,
// HeapAllocZeroed and HeapFree (io/heap.h); the test build links this heap in their place so
// that a test can make a chosen allocation fail and check that every block came back.
//
// Typical use:
//     testheap::Guard heap;            // counters at zero, no failure planned
//     testheap::FailAt(1);             // the second allocation from now fails, the others succeed
//     ... run the code ...
//     EXPECT_EQ(testheap::LiveBlocks(), 0);
#pragma once

#include <cstddef>
#include <vector>

namespace testheap {

// After `successes` more allocations succeed, every later one fails: the heap is exhausted.
// FailAfter(0) exhausts it at once; FailAfter(-1) never fails.
void FailAfter(int successes);

// After `successes` more allocations succeed, the next one fails and later ones succeed again.
void FailAt(int successes);

// Counters at zero, no failure planned. LiveBlocks() counts from here on.
void Reset();

int Allocations();  // allocation calls since Reset(), failed ones included
int Failures();     // allocation calls since Reset() that answered null
int LiveBlocks();   // blocks handed out since Reset() and not yet freed

// Sizes asked by the allocation calls since Reset(), failed ones included, in call order
// (the first 1024 of them).
std::vector<std::size_t> Sizes();

// Resets on construction and again on destruction, so that one test's plan never reaches the next.
struct Guard {
    Guard() { Reset(); }
    ~Guard() { Reset(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace testheap
