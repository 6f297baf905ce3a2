// The table of page offsets at the start of a DCX file: after the identifying number, entry n
// (from 0) is the little-endian offset of page n, and 0 ends the table. One reader gives the
// two answers the hosts ask for: an entry as far as its bytes have arrived (a file still
// arriving), and an entry as the filter's set-up reads it (a whole file, where bytes past its
// end read as 0xFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/kit/byte_source.h"

namespace pcxhost {

// One past the last byte of the entry for page `index`.
std::size_t DcxEntryEnd(int index);

// The entry for page `index` as the filter reads it: the offset of that page, 0 where the
// table ends, and every byte past the end of the file as 0xFF.
uint32_t DcxTableEntry(const ByteSource& source, int index);

// The entry for page `index` of the bytes held so far; nothing while its bytes have not all
// arrived.
std::optional<uint32_t> DcxPageOffset(const ByteSource& source, int index);
std::optional<uint32_t> DcxPageOffset(std::span<const uint8_t> held, int index);

// How many pages the table lists: the entries before the first 0. Nothing while that 0 has not
// arrived (and never for a table that runs to the end of the file without one).
std::optional<int> DcxPageCount(std::span<const uint8_t> held);

}  // namespace pcxhost
