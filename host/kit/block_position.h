// The positions of a host's file object as the filter asks for them: seeks from the start, the
// current position or the end, and tells that answer unsigned 32-bit offsets. Every file object
// of the kit moves its position by these rules.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "pcxfilter.h"

namespace pcxhost {

// Where a seek lands. `end` gives the offset of the end of the data (nothing when it cannot be
// known) and is asked only for a seek from the end. Nothing for an unknown origin, or a target
// before the start.
template <typename End>
std::optional<int64_t> SeekTarget(uint32_t whence, int32_t offset, int64_t position, End end) {
    int64_t target;
    switch (whence) {
        // Positions are unsigned 32-bit: an absolute offset is one, whatever its sign bit.
        case SeekStart:
            target = static_cast<uint32_t>(offset);
            break;
        case SeekCurrent:
            target = position + offset;
            break;
        case SeekEnd: {
            const std::optional<int64_t> at = end();
            if (!at) return std::nullopt;
            target = *at + offset;
            break;
        }
        default:
            return std::nullopt;
    }
    if (target < 0) return std::nullopt;
    return target;
}

// Stores `at` as the filter's 32-bit position; false, storing nothing, when it does not fit.
inline bool TellPosition(uint64_t at, uint32_t* position) {
    if (at > std::numeric_limits<uint32_t>::max()) return false;
    *position = static_cast<uint32_t>(at);
    return true;
}

}  // namespace pcxhost
