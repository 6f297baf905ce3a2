// The test build's heap: malloc, calloc and free underneath, with counters and planned failures.
#include "tests/kit/failing_heap.h"

#include <cstdlib>
#include <mutex>

#include "io/heap.h"

namespace {

// Limits only the list of sizes; the allocation counter goes on past it.
constexpr std::size_t kSizesKept = 1024;

// Exhaust stays in force once it starts failing, while Once turns back into Never after a single
// failure.
enum class Plan { Never, Exhaust, Once };

std::mutex mutex;  // guards everything below
Plan plan = Plan::Never;
int successesLeft = 0;
int allocations = 0;
int failures = 0;
int liveBlocks = 0;
std::vector<std::size_t> sizes;

// Decides whether this allocation fails, and counts it.
bool NextFails(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    ++allocations;
    if (sizes.size() < kSizesKept) sizes.push_back(size);
    bool fails = false;
    if (plan != Plan::Never) {
        // With FailAt(1), the first call uses up the one success, the second fails and clears the
        // plan, and the third succeeds again.
        if (successesLeft > 0) {
            --successesLeft;
        } else {
            fails = true;
            if (plan == Plan::Once) plan = Plan::Never;
        }
    }
    if (fails) ++failures;
    return fails;
}

// Counts a block only once it exists, since malloc and calloc can answer null even when no failure
// was planned.
void Handed(void* block) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++liveBlocks;
}

void SetPlan(Plan p, int successes) {
    std::lock_guard<std::mutex> lock(mutex);
    // A negative count means no failure at all, whichever plan was asked for.
    plan = successes < 0 ? Plan::Never : p;
    successesLeft = successes < 0 ? 0 : successes;
}

}  // namespace

void* HeapAlloc(std::size_t size) {
    if (NextFails(size)) return nullptr;
    void* block = std::malloc(size);
    Handed(block);
    return block;
}

void* HeapAllocZeroed(std::size_t size) {
    if (NextFails(size)) return nullptr;
    void* block = std::calloc(1, size);
    Handed(block);
    return block;
}

void HeapFree(void* block) {
    // Returns before the counter, because a null was never counted as handed out.
    if (block == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        --liveBlocks;
    }
    std::free(block);
}

namespace testheap {

void FailAfter(int successes) {
    SetPlan(Plan::Exhaust, successes);
}

void FailAt(int successes) {
    SetPlan(Plan::Once, successes);
}

void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    plan = Plan::Never;
    successesLeft = 0;
    allocations = 0;
    failures = 0;
    // Blocks still held at this point are forgotten, so freeing one later takes the count below
    // zero.
    liveBlocks = 0;
    sizes.clear();
}

int Allocations() {
    std::lock_guard<std::mutex> lock(mutex);
    return allocations;
}

int Failures() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures;
}

int LiveBlocks() {
    std::lock_guard<std::mutex> lock(mutex);
    return liveBlocks;
}

std::vector<std::size_t> Sizes() {
    std::lock_guard<std::mutex> lock(mutex);
    // The copy is made while the lock is held, so the caller's list does not change under later
    // allocations.
    return sizes;
}

}  // namespace testheap
