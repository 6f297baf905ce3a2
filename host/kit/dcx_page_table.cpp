#include "host/kit/dcx_page_table.h"

namespace pcxhost {
namespace {

// The identifying number takes the first four bytes; entry n follows at 4 (n + 1).
constexpr std::size_t kEntrySize = 4;

struct Entry {
    uint32_t value;  // bytes that have not arrived read as 0xFF
    bool arrived;    // all four bytes are in the file
};

Entry ReadEntry(const ByteSource& source, int index) {
    uint8_t bytes[kEntrySize] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::size_t got =
        index < 0 ? 0 : source.peek(bytes, kEntrySize, DcxEntryEnd(index) - kEntrySize);
    const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                           uint32_t{bytes[3]} << 24;
    return {value, got == kEntrySize};
}

}  // namespace

std::size_t DcxEntryEnd(int index) {
    return kEntrySize * (std::size_t(index) + 2);
}

uint32_t DcxTableEntry(const ByteSource& source, int index) {
    return ReadEntry(source, index).value;
}

std::optional<uint32_t> DcxPageOffset(const ByteSource& source, int index) {
    const Entry entry = ReadEntry(source, index);
    if (!entry.arrived) return std::nullopt;
    return entry.value;
}

std::optional<uint32_t> DcxPageOffset(std::span<const uint8_t> held, int index) {
    return DcxPageOffset(SourceOver(held), index);
}

std::optional<int> DcxPageCount(std::span<const uint8_t> held) {
    const ByteSource source = SourceOver(held);
    for (int index = 0;; ++index) {
        std::optional<uint32_t> offset = DcxPageOffset(source, index);
        if (!offset) return std::nullopt;
        if (*offset == 0) return index;
    }
}

}  // namespace pcxhost
