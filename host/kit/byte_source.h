// Random access to the bytes of an input, for the host's own look at headers and page tables
// beside the filter's reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pcxhost {

struct ByteSource {
    // Copies up to `size` bytes at `offset` into `buffer`, without moving any read position;
    // answers the count, short at the end of the data.
    std::function<std::size_t(uint8_t* buffer, std::size_t size, uint64_t offset)> peek;
    uint64_t size = 0;  // bytes in the input
};

}  // namespace pcxhost
