/*
 * Answers file calls from a byte vector and logs each with its answer. Close, Read, Seek and Tell
 * get their handle back and reach their object through FromHandle; an open call carries no handle
 * and finds its object through a slot taken at construction. Each operation begins with Begin,
 * which supplies the log entry, and then fills that entry in as it works. The slot table is the
 * one changing state that separate files share, and slotMutex guards it.
 */
#include "tests/kit/memory_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace kit {

// The open operation receives no handle, so the file it was called through cannot be found
// from its arguments. Each live MemoryFile therefore takes one of a fixed set of open
// routines, each bound to a table slot that names its file.
namespace {

constexpr int kOpenSlots = 512;

std::mutex slotMutex;
std::array<MemoryFile*, kOpenSlots> slotOwners{};

}  // namespace

// Every slot's open routine, in slot order.
struct OpenTable {
    template <int... Slots>
    static constexpr std::array<BlockOpenFn, sizeof...(Slots)> Make(
        std::integer_sequence<int, Slots...>) {
        // The pack expands in order, so element 5 is OpenThrough<5>, which reads slotOwners[5];
        // OpenRoutine relies on this match.
        return {&MemoryFile::OpenThrough<Slots>...};
    }
};

template <int Slot>
intptr_t MemoryFile::OpenThrough(BlockHandle* newHandle, uintptr_t specKind, const void* spec,
                                 uintptr_t one) {
    MemoryFile* owner;
    {
        // The lock must end before Open runs: a successful open constructs a MemoryFile, whose
        // constructor locks the same non-recursive mutex in TakeSlot.
        std::lock_guard<std::mutex> lock(slotMutex);
        owner = slotOwners[Slot];
    }
    if (owner == nullptr) return 1;  // the file is gone: nothing to open through
    return owner->Open(newHandle, specKind, spec, one);
}

namespace {

BlockOpenFn OpenRoutine(int slot) {
    static constexpr auto routines = OpenTable::Make(std::make_integer_sequence<int, kOpenSlots>{});
    return routines[slot];
}

// Takes the lowest free slot, so one given back is used again. With none left the process aborts,
// since the file would have no open routine.
int TakeSlot(MemoryFile* owner) {
    std::lock_guard<std::mutex> lock(slotMutex);
    for (int i = 0; i < kOpenSlots; ++i) {
        if (slotOwners[i] == nullptr) {
            slotOwners[i] = owner;
            return i;
        }
    }
    std::fprintf(stderr, "MemoryFile: more than %d files alive at once\n", kOpenSlots);
    std::abort();
}

void GiveSlot(int slot) {
    std::lock_guard<std::mutex> lock(slotMutex);
    slotOwners[slot] = nullptr;
}

}  // namespace

// The slot table and object_ both keep this object's address, so it must stay where it was built.
MemoryFile::MemoryFile(Bytes content) : bytes(std::move(content)) {
    slot_ = TakeSlot(this);
    object_.ops.close = &MemoryFile::Close;
    object_.ops.read = &MemoryFile::Read;
    object_.ops.slot2 = nullptr;
    object_.ops.seek = &MemoryFile::Seek;
    object_.ops.tell = &MemoryFile::Tell;
    object_.ops.slot5 = nullptr;
    object_.ops.open = OpenRoutine(slot_);
    object_.owner = this;
}

MemoryFile::~MemoryFile() {
    GiveSlot(slot_);
}

BlockHandle MemoryFile::handle() {
    return &object_.ops;
}

MemoryFile* MemoryFile::FromHandle(BlockHandle handle) {
    // The address of Close marks a handle as one of ours. The test reads through the handle, so a
    // foreign one must still point at a BlockFile.
    if (handle == nullptr || handle->close != &MemoryFile::Close) return nullptr;
    return reinterpret_cast<Object*>(handle)->owner;
}

// With at = 3 just the third call fails; with after = 2 the third and all later ones do; after = 0
// fails every call.
bool MemoryFile::Fails(int number, int at, int after) {
    return number == at || (after >= 0 && number > after);
}

// Runs before the operation changes anything, so the logged position is the one the call found.
// The reference may point into log and then holds only until the next push_back.
HostCall& MemoryFile::Begin(HostOp op) {
    // Close sets closed after this test, so a first close is not counted but a second one is.
    if (closed) ++callsAfterClose;
    if (!keepLog) {
        unlogged_.op = op;
        unlogged_.position = position;
        unlogged_.answer = 0;
        unlogged_.countStored = false;
        return unlogged_;
    }
    HostCall call;
    call.op = op;
    call.position = position;
    log.push_back(call);
    return log.back();
}

intptr_t MemoryFile::Close(BlockHandle h) {
    MemoryFile& f = *FromHandle(h);
    HostCall& call = f.Begin(HostOp::Close);
    f.closed = true;
    return call.answer = f.closeAnswer;
}

intptr_t MemoryFile::Read(BlockHandle h, uint8_t* buffer, uint32_t size, uint32_t* count) {
    MemoryFile& f = *FromHandle(h);
    HostCall& call = f.Begin(HostOp::Read);
    call.size = size;
    if (Fails(++f.reads_, f.failReadAt, f.failReadAfter)) {
        if (f.failedReadCount) {
            *count = *f.failedReadCount;
            call.count = *count;
            call.countStored = true;
        }
        return call.answer = f.failureAnswer;
    }
    uint32_t n = size;
    if (f.bytesPerRead != kReadAll) n = std::min(n, f.bytesPerRead);
    // A seek may leave position past the end; the comparison keeps the unsigned subtraction from
    // wrapping.
    const uint32_t available =
        f.position < f.bytes.size() ? static_cast<uint32_t>(f.bytes.size() - f.position) : 0;
    // With 10 bytes, position 8, size 7 and bytesPerRead 3, n goes from 7 to 3 to 2. At the end of
    // the bytes n is 0 and the read still succeeds.
    n = std::min(n, available);
    // An empty vector may have a null data(), which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    *count = n + f.overReport;
    call.count = *count;
    call.countStored = true;
    return call.answer = 0;
}

intptr_t MemoryFile::Seek(BlockHandle h, uint32_t whence, int32_t offset) {
    MemoryFile& f = *FromHandle(h);
    HostCall& call = f.Begin(HostOp::Seek);
    call.whence = whence;
    call.offset = offset;
    if (Fails(++f.seeks_, f.failSeekAt, f.failSeekAfter)) return call.answer = f.failureAnswer;
    int64_t from;
    switch (whence) {
        case SeekStart:
            from = 0;
            break;
        case SeekCurrent:
            from = f.position;
            break;
        case SeekEnd:
            from = static_cast<int64_t>(f.bytes.size());
            break;
        default:
            return call.answer = f.failureAnswer;  // this host knows no other whence
    }
    // Worked out in 64 bits so that nothing wraps before the range test. From position 4, offset
    // -5 gives -1 and fails with position unchanged; a target past the end of the bytes is
    // accepted.
    const int64_t target = from + offset;
    if (target < 0 || target > INT64_C(0xFFFFFFFF)) return call.answer = f.failureAnswer;
    f.position = static_cast<uint32_t>(target);
    return call.answer = 0;
}

intptr_t MemoryFile::Tell(BlockHandle h, uint32_t* position) {
    MemoryFile& f = *FromHandle(h);
    HostCall& call = f.Begin(HostOp::Tell);
    if (Fails(++f.tells_, f.failTellAt, f.failTellAfter)) return call.answer = f.failureAnswer;
    *position = f.position;
    call.count = f.position;
    call.countStored = true;
    return call.answer = 0;
}

intptr_t MemoryFile::Open(BlockHandle* newHandle, uintptr_t specKind, const void* spec,
                          uintptr_t one) {
    HostCall& call = Begin(HostOp::Open);
    call.specKind = specKind;
    call.fourth = one;
    const std::map<std::string, Bytes>* names = nullptr;
    if (specKind == SpecPath) {
        call.specName = static_cast<const char*>(spec);
        names = &paths;
    } else if (specKind == SpecRelative) {
        const auto* record = static_cast<const RelativeOpenSpec*>(spec);
        call.base = record->base;
        // The bound lets a name fill its whole field without a closing zero.
        call.specName.assign(record->name, strnlen(record->name, RelativeNameSize));
        names = &neighbours;
    }
    // For any other spec kind names is still null. A failed open leaves *newHandle unwritten.
    if (refuseOpen || names == nullptr) return call.answer = failureAnswer;
    auto found = names->find(call.specName);
    if (found == names->end()) return call.answer = failureAnswer;
    call.answer = 0;
    // The new file gets copies of the bytes and of both maps, so later changes here do not reach
    // it; its knobs start at their defaults.
    auto file = std::make_unique<MemoryFile>(found->second);
    file->paths = paths;
    file->neighbours = neighbours;
    *newHandle = file->handle();
    // Moving the pointer does not move the object, so the handle just given out stays valid until
    // this file is destroyed.
    opened_.push_back(std::move(file));
    return 0;
}

// Looks at log alone, so calls made while keepLog was false or before ClearLog are not counted.
int MemoryFile::Count(HostOp op) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [op](const HostCall& c) { return c.op == op; }));
}

std::vector<HostCall> MemoryFile::Calls(HostOp op) const {
    std::vector<HostCall> found;
    for (const HostCall& c : log)
        if (c.op == op) found.push_back(c);
    return found;
}

std::vector<HostOp> MemoryFile::Ops() const {
    std::vector<HostOp> ops;
    for (const HostCall& c : log) ops.push_back(c.op);
    return ops;
}

std::string ReadSizeName(uint32_t bytesPerRead) {
    return bytesPerRead == kReadAll ? "all" : std::to_string(bytesPerRead);
}

std::ostream& operator<<(std::ostream& out, HostOp op) {
    switch (op) {
        case HostOp::Close:
            return out << "close";
        case HostOp::Read:
            return out << "read";
        case HostOp::Seek:
            return out << "seek";
        case HostOp::Tell:
            return out << "tell";
        case HostOp::Open:
            return out << "open";
    }
    return out << "?";
}

std::ostream& operator<<(std::ostream& out, const HostCall& c) {
    out << c.op << " at " << c.position;
    switch (c.op) {
        case HostOp::Read:
            out << " size " << c.size;
            break;
        case HostOp::Seek:
            out << " whence " << c.whence << " offset " << c.offset;
            break;
        case HostOp::Open:
            out << " kind " << c.specKind << " name \"" << c.specName << "\"";
            break;
        default:
            break;
    }
    // A successful 128-byte read at 0 that stored 7 prints as: read at 0 size 128 count 7 -> 0.
    if (c.countStored) out << (c.op == HostOp::Tell ? " told " : " count ") << c.count;
    return out << " -> " << c.answer;
}

}  // namespace kit
