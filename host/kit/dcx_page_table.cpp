#include "host/kit/dcx_page_table.h"

namespace pcxhost {
namespace {

// The identifying number takes the first four bytes; entry n follows at 4 (n + 1).
constexpr std::size_t kEntrySize = 4;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

}  // namespace

std::size_t DcxEntryEnd(int index) {
    return kEntrySize * (std::size_t(index) + 2);
}

std::optional<uint32_t> DcxPageOffset(std::span<const uint8_t> file, int index) {
    if (index < 0 || file.size() < DcxEntryEnd(index)) return std::nullopt;
    return LittleEndian32(file.data() + DcxEntryEnd(index) - kEntrySize);
}

std::optional<int> DcxPageCount(std::span<const uint8_t> file) {
    for (int index = 0;; ++index) {
        std::optional<uint32_t> offset = DcxPageOffset(file, index);
        if (!offset) return std::nullopt;
        if (*offset == 0) return index;
    }
}

}  // namespace pcxhost
