/*
 * Serves the filter's file calls from a byte vector that grows at its end and may lose its front.
 * Offsets count from the start of the whole file, and forgotten_ is subtracted only to index
 * bytes_. Read, Seek and Tell recover their object from the handle; Read copies through Peek, then
 * advances position_.
 */
#include "host/kit/memory_block_file.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "host/kit/block_position.h"

namespace pcxhost {

MemoryBlockFile::MemoryBlockFile(std::vector<uint8_t> bytes)
    : operations_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, &Open}, bytes_(std::move(bytes)) {
    // FromHandle casts the address of operations_ back to the object, which holds only while the
    // class has standard layout and that member comes first.
    static_assert(std::is_standard_layout_v<MemoryBlockFile>,
                  "the BlockFile must sit at the object's address");
}

MemoryBlockFile& MemoryBlockFile::FromHandle(BlockHandle handle) {
    return *reinterpret_cast<MemoryBlockFile*>(handle);
}

void MemoryBlockFile::Append(const uint8_t* data, std::size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
}

bool MemoryBlockFile::Forget(uint64_t offset) {
    constexpr uint64_t kLeastGivenBack = 64 * 1024;
    if (offset <= forgotten_) return false;
    const uint64_t drop = std::min(offset, size()) - forgotten_;
    // With 1 MiB held, dropping 100 KiB is refused, as it would copy 924 KiB; dropping 512 KiB
    // copies only as much as it frees.
    if (drop < kLeastGivenBack || drop < bytes_.size() / 2) return false;
    // A new vector is built because erasing the front would keep the old capacity.
    bytes_ = std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(drop), bytes_.end());
    forgotten_ += drop;
    return true;
}

std::size_t MemoryBlockFile::Peek(uint8_t* buffer, std::size_t size, uint64_t offset) const {
    // The first test keeps the subtraction from wrapping around.
    if (offset < forgotten_ || offset - forgotten_ >= bytes_.size()) return 0;
    const uint64_t at = offset - forgotten_;
    const std::size_t n = std::min<uint64_t>(size, bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
}

// The owner keeps the object.
intptr_t MemoryBlockFile::Close(BlockHandle /*handle*/) {
    return 0;
}

intptr_t MemoryBlockFile::Read(BlockHandle handle, uint8_t* buffer, uint32_t size,
                               uint32_t* count) {
    MemoryBlockFile& file = FromHandle(handle);
    // Noted before the read can fail or fall short, so it may exceed size().
    file.furthestAsked_ = std::max(file.furthestAsked_, file.position_ + size);
    if (file.position_ < file.forgotten_) {
        *count = 0;
        return 1;  // given back: the owner said no read would come here
    }
    const std::size_t n = file.Peek(buffer, size, file.position_);
    file.position_ += n;
    *count = static_cast<uint32_t>(n);
    // A read of zero bytes is not counted.
    if (n == 0 && size > 0) ++file.readsPastEnd_;
    return 0;
}

intptr_t MemoryBlockFile::Seek(BlockHandle handle, uint32_t whence, int32_t offset) {
    MemoryBlockFile& file = FromHandle(handle);
    const std::optional<int64_t> target =
        SeekTarget(whence, offset, static_cast<int64_t>(file.position_),
                   [&file] { return std::optional(static_cast<int64_t>(file.size())); });
    if (!target) return 1;
    file.position_ = static_cast<uint64_t>(*target);
    return 0;
}

intptr_t MemoryBlockFile::Tell(BlockHandle handle, uint32_t* position) {
    return TellPosition(FromHandle(handle).position_, position) ? 0 : 1;
}

// Bytes in memory have no folder: there are no neighbours to open, and a path is not ours to
// open on the file's behalf.
intptr_t MemoryBlockFile::Open(BlockHandle* /*newHandle*/, uintptr_t /*kind*/,
                               const void* /*named*/, uintptr_t /*one*/) {
    return 1;
}

}  // namespace pcxhost
