/*
 * Serves a byte vector to code that reads through a table of file functions, so that bytes in
 * memory can be read like a file. The constructor fills the table, callers hand the object back as
 * a handle, and FromHandle finds the object whose position Read and Seek move and Tell reports.
 * The functions answer 0 for success and 1 for a refusal; a read at the end succeeds with a count
 * of 0.
 */
#include "memory_block_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pcxhost {

MemoryBlockFile::MemoryBlockFile(std::vector<uint8_t> bytes)
    : operations_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, &Open}, bytes_(std::move(bytes)) {
    // FromHandle casts the handle straight to the object and relies on this.
    static_assert(std::is_standard_layout_v<MemoryBlockFile>,
                  "the BlockFile must sit at the object's address");
}

MemoryBlockFile& MemoryBlockFile::FromHandle(BlockHandle handle) {
    return *reinterpret_cast<MemoryBlockFile*>(handle);
}

void MemoryBlockFile::Append(const uint8_t* data, std::size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
}

std::size_t MemoryBlockFile::Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const {
    // Also keeps the subtraction below from wrapping: of 100 bytes, 64 asked at offset 80 give 20.
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
}

// The owner keeps the object.
intptr_t MemoryBlockFile::Close(BlockHandle /*handle*/) {
    return 0;
}

intptr_t MemoryBlockFile::Read(BlockHandle handle, uint8_t* buffer, uint32_t size,
                               uint32_t* count) {
    MemoryBlockFile& file = FromHandle(handle);
    // Notes the end asked for, not the end delivered, so a read cut short still shows how far the
    // caller wanted to go.
    file.furthestAsked_ = std::max(file.furthestAsked_, file.position_ + size);
    const std::size_t n = file.Peek(buffer, size, file.position_);
    file.position_ += n;
    *count = static_cast<uint32_t>(n);
    if (n == 0 && size > 0) ++file.readsPastEnd_;
    return 0;
}

intptr_t MemoryBlockFile::Seek(BlockHandle handle, uint32_t whence, int32_t offset) {
    MemoryBlockFile& file = FromHandle(handle);
    int64_t target;
    switch (whence) {
        // Positions are unsigned 32-bit: an absolute offset is one, whatever its sign bit.
        case SeekStart:
            // An offset of -1 means 4294967295 here.
            target = static_cast<uint32_t>(offset);
            break;
        case SeekCurrent:
            target = static_cast<int64_t>(file.position_) + offset;
            break;
        case SeekEnd:
            target = static_cast<int64_t>(file.bytes_.size()) + offset;
            break;
        default:
            return 1;
    }
    // A refused seek leaves the position as it was. A target beyond the end is accepted, and Read
    // then delivers nothing there.
    if (target < 0) return 1;
    file.position_ = static_cast<uint64_t>(target);
    return 0;
}

intptr_t MemoryBlockFile::Tell(BlockHandle handle, uint32_t* position) {
    const uint64_t at = FromHandle(handle).position_;
    if (at > std::numeric_limits<uint32_t>::max()) return 1;
    *position = static_cast<uint32_t>(at);
    return 0;
}

// Bytes in memory have no folder: there are no neighbours to open, and a path is not ours to
// open on the file's behalf.
intptr_t MemoryBlockFile::Open(BlockHandle* /*newHandle*/, uintptr_t /*kind*/,
                               const void* /*named*/, uintptr_t /*one*/) {
    return 1;
}

}  // namespace pcxhost
