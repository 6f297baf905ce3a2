// The table of page offsets at the start of a DCX file, as far as its bytes have arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pcxhost {

// The table's entry for page `index` (from 0): the offset of that page, 0 where the table
// ends. Nothing while the entry's bytes have not arrived.
std::optional<uint32_t> DcxPageOffset(std::span<const uint8_t> file, int index);

// One past the last byte of the entry for page `index`.
std::size_t DcxEntryEnd(int index);

// How many pages the table lists: the entries before the first 0. Nothing while that 0 has not
// arrived (and never for a table that runs to the end of the file without one).
std::optional<int> DcxPageCount(std::span<const uint8_t> file);

}  // namespace pcxhost
