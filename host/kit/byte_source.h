// Random access to the bytes of an input, for the host's own look at headers and page tables
// beside the filter's reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

namespace pcxhost {

struct ByteSource {
    // Copies up to `size` bytes at `offset` into `buffer`, without moving any read position;
    // answers the count, short at the end of the data.
    std::function<std::size_t(uint8_t* buffer, std::size_t size, uint64_t offset)> peek;
    uint64_t size = 0;  // bytes in the input
};

// A source over bytes in memory, which must outlive it.
inline ByteSource SourceOver(std::span<const uint8_t> bytes) {
    return {[bytes](uint8_t* buffer, std::size_t size, uint64_t offset) -> std::size_t {
                if (offset >= bytes.size()) return 0;
                const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
                std::memcpy(buffer, bytes.data() + offset, n);
                return n;
            },
            bytes.size()};
}

}  // namespace pcxhost
