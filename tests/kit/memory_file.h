// An in-memory host file object for tests: a BlockHandle over a byte vector that logs every
// call the library makes on it, with knobs that shape reads and make operations fail.
//
//     kit::MemoryFile f(bytes);
//     f.bytesPerRead = 7;          // every read hands over at most 7 bytes
//     f.failReadAt = 3;            // the third read fails
//     BlockHandle h = f.handle();
//     ... use h ...
//     EXPECT_EQ(f.Count(kit::HostOp::Seek), 0);
//
// Each MemoryFile is independent of every other, so files may be used on several threads at
// once, one thread per file.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pcxfilter.h"

namespace kit {

using Bytes = std::vector<uint8_t>;

enum class HostOp { Close, Read, Seek, Tell, Open };

// One call on the file object, with its arguments and what the file answered.
struct HostCall {
    HostOp op = HostOp::Read;
    uint32_t position = 0;  // the file's position when the call came
    intptr_t answer = 0;    // 0 for success

    uint32_t size = 0;   // Read: size asked
    uint32_t count = 0;  // Read: count stored (when one was stored); Tell: position stored
    bool countStored = false;

    uint32_t whence = 0;  // Seek
    int32_t offset = 0;   // Seek

    uintptr_t specKind = 0;      // Open: SpecPath, SpecRelative or anything else passed
    std::string specName;        // Open: the path, or the bare name of a RelativeOpenSpec
    BlockHandle base = nullptr;  // Open SpecRelative: the base handle in the record
    uintptr_t fourth = 0;        // Open: the last argument
};

std::ostream& operator<<(std::ostream& out, HostOp op);
std::ostream& operator<<(std::ostream& out, const HostCall& call);

// Read sizes that data-reading tests run at: one byte per read, a small odd size, the size of
// the stream's buffer, and as much as asked (0).
inline constexpr uint32_t kReadAll = 0;
inline constexpr uint32_t kReadSizes[] = {1, 7, 2048, kReadAll};
std::string ReadSizeName(uint32_t bytesPerRead);  // "1", "7", "2048", "all"

class MemoryFile {
  public:
    explicit MemoryFile(Bytes bytes = {});
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The handle to give the library; valid as long as this object lives.
    BlockHandle handle();

    // The MemoryFile behind a handle made by handle() or by an open; null for any other handle.
    static MemoryFile* FromHandle(BlockHandle handle);

    // ---- contents and position
    Bytes bytes;
    uint32_t position = 0;

    // ---- knobs
    uint32_t bytesPerRead = kReadAll;  // most bytes one read hands over; kReadAll: as many as asked

    // A call fails when its number (counted from 1 per operation) equals ...At, or is above
    // ...After. 0 and -1 (the defaults) plan no failure.
    int failReadAt = 0, failReadAfter = -1;
    int failSeekAt = 0, failSeekAfter = -1;
    int failTellAt = 0, failTellAfter = -1;

    // What a failed read stores in the caller's count: nothing (the default) or this number.
    // A failed read moves nothing and copies nothing.
    std::optional<uint32_t> failedReadCount;

    // A read that succeeds reports this many bytes more than it placed in the buffer, beyond
    // the size asked for: a faulty host.
    uint32_t overReport = 0;

    intptr_t failureAnswer = 1;  // what a failing operation answers; any non-zero value
    intptr_t closeAnswer = 0;    // what close answers

    // Open: a SpecPath name is looked up in `paths`, a SpecRelative bare name in `neighbours`;
    // a name found there opens a new MemoryFile over those bytes (owned by this one, sharing
    // the maps). Any other name, any other spec kind, or refuseOpen, fails.
    std::map<std::string, Bytes> paths;
    std::map<std::string, Bytes> neighbours;
    bool refuseOpen = false;

    // ---- what happened
    bool keepLog = true;  // false: calls still count for the knobs but are not logged
    std::vector<HostCall> log;
    bool closed = false;
    int callsAfterClose = 0;  // calls that came after close: a fault of the caller

    int Count(HostOp op) const;
    std::vector<HostCall> Calls(HostOp op) const;
    std::vector<HostOp> Ops() const;  // the kinds of the logged calls, in order
    void ClearLog() { log.clear(); }

    // Files made by successful opens, in order.
    const std::deque<std::unique_ptr<MemoryFile>>& opened() const { return opened_; }

  private:
    struct Object {
        BlockFile ops;  // first member: the object's address is the BlockHandle
        MemoryFile* owner;
    };

    static intptr_t Close(BlockHandle h);
    static intptr_t Read(BlockHandle h, uint8_t* buffer, uint32_t size, uint32_t* count);
    static intptr_t Seek(BlockHandle h, uint32_t whence, int32_t offset);
    static intptr_t Tell(BlockHandle h, uint32_t* position);
    template <int Slot>
    static intptr_t OpenThrough(BlockHandle* newHandle, uintptr_t specKind, const void* spec,
                                uintptr_t one);
    intptr_t Open(BlockHandle* newHandle, uintptr_t specKind, const void* spec, uintptr_t one);

    HostCall& Begin(HostOp op);
    static bool Fails(int number, int at, int after);

    friend struct OpenTable;

    Object object_;
    int slot_ = -1;  // open gets no handle: each file has an open routine of its own
    int reads_ = 0, seeks_ = 0, tells_ = 0;
    HostCall unlogged_;  // the call being answered while keepLog is false
    std::deque<std::unique_ptr<MemoryFile>> opened_;
};

}  // namespace kit
