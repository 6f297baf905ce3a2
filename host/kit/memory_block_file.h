// A host file object over bytes held in memory: standard input read whole, or the bytes a
// viewer has handed over so far while a file is still arriving.
//
// The filter reaches it only through the seven operation words at its start. The owner keeps
// the object: the filter's close does not free it. Reads past the bytes held answer end of
// data (a count of 0), as at the end of a file; opens of other files are refused, since bytes
// in memory have no folder to find neighbours in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcxfilter.h"

namespace pcxhost {

class MemoryBlockFile {
  public:
    explicit MemoryBlockFile(std::vector<uint8_t> bytes = {});
    MemoryBlockFile(const MemoryBlockFile&) = delete;
    MemoryBlockFile& operator=(const MemoryBlockFile&) = delete;

    // More bytes have arrived; they follow those held.
    void Append(const uint8_t* data, std::size_t size);
    // The bytes held: the file from offset forgotten() on.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Every byte that has arrived, held or forgotten.
    uint64_t size() const { return forgotten_ + bytes_.size(); }

    // Gives back the bytes before `offset`, which the owner knows no read will ask for again.
    // A read that does ask for them fails. Answers whether memory was given back: only a large
    // enough share is, so that a reader that forgets after every row copies little.
    bool Forget(uint64_t offset);
    uint64_t forgotten() const { return forgotten_; }

    BlockHandle handle() { return &operations_; }
    static MemoryBlockFile& FromHandle(BlockHandle handle);

    // Up to `size` bytes at `offset`, without moving the read position; answers the count.
    std::size_t Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const;

    // Where the next read begins.
    uint64_t position() const { return position_; }
    // One past the furthest byte any read has asked for, whether it was held or not. Above
    // size(), a read has met the end of the bytes that have arrived.
    uint64_t furthestAsked() const { return furthestAsked_; }
    // Reads answered with no byte at all: the filter asked for data past the bytes held.
    const uint64_t& readsPastEnd() const { return readsPastEnd_; }

  private:
    // The operations the filter calls, each with its own type.
    static intptr_t Close(BlockHandle handle);
    static intptr_t Read(BlockHandle handle, uint8_t* buffer, uint32_t size, uint32_t* count);
    static intptr_t Seek(BlockHandle handle, uint32_t whence, int32_t offset);
    static intptr_t Tell(BlockHandle handle, uint32_t* position);
    static intptr_t Open(BlockHandle* newHandle, uintptr_t kind, const void* named, uintptr_t one);

    BlockFile operations_;  // first member: a BlockHandle is the address of this object
    std::vector<uint8_t> bytes_;
    uint64_t forgotten_ = 0;  // bytes_[0] is the byte at this offset
    uint64_t position_ = 0;
    uint64_t furthestAsked_ = 0;
    uint64_t readsPastEnd_ = 0;
};

}  // namespace pcxhost
