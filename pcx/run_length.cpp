// Rows from the stream: the buffered bytes are decoded or copied in bulk, the rest goes through
// the get-byte rule, and the end of the data is filled at once.
#include "pcx/run_length.h"

#include <algorithm>
#include <cstring>

#include "io/char_stream.h"
#include "pcx/kernels/run_length_blocks.h"

namespace {

constexpr uint32_t kPastEndRun = kRunCount;  // a code of -1 has all six count bits set

bool IsRun(intptr_t code) {
    return (code & kRunFlags) == kRunFlags;
}

// The rest of a row past the end of the file: the code already read was -1, a run of 63 of the
// value that the next read, -1 too, gives; so on for the next runs.
void FillRowPastEnd(CharHandle* fp, uint8_t* row, uint32_t i, uint32_t total) {
    const uint32_t rest = total - i;
    const uint32_t runs = (rest + kPastEndRun - 1) / kPastEndRun;
    std::memset(row + i, 0xFF, rest);
    ReadPastEnd(fp, 2 * runs - 1);
}

}  // namespace

std::size_t DecodeRunsExact(const uint8_t* codes, std::size_t size, uint8_t* row, uint32_t total,
                            uint32_t* at) {
    const uint8_t* p = codes;
    const uint8_t* const end = codes + size;
    uint32_t i = *at;
    while (i < total && p < end) {
        const uint8_t c = *p;
        if (IsRun(c)) {
            if (end - p < 2) break;  // the value is not here yet
            const uint32_t n = std::min<uint32_t>(c & kRunCount, total - i);
            // A short run with a word of the row left is stored as a word; the bytes past the
            // run are the row's and are decoded again.
            if (n <= kWord && total - i >= kWord)
                FillRun(row + i, false, p[1]);
            else
                FillExactly(row + i, p[1], n);
            i += n;
            p += 2;
        } else {
            row[i++] = c;
            ++p;
        }
    }
    *at = i;
    return static_cast<std::size_t>(p - codes);
}

void DecodeRunLengthRow(CharHandle* fp, DecodeRuns bulk, uint8_t* row, uint32_t total) {
    uint32_t i = 0;
    while (i < total) {
        const std::span<const uint8_t> buffered = BufferedBytes(fp);
        if (buffered.size() >= 2) {
            std::size_t used = bulk(buffered.data(), buffered.size(), row, total, &i);
            if (i < total)
                used +=
                    DecodeRunsExact(buffered.data() + used, buffered.size() - used, row, total, &i);
            UseBuffered(fp, used);
            if (used == buffered.size() || i == total) continue;
            // What is left is a run's code without its value: the get-byte rule refills for it.
        }
        bool atEnd;
        const intptr_t c = GetByteNotingEnd(fp, &atEnd);
        if (atEnd) return FillRowPastEnd(fp, row, i, total);
        if (IsRun(c)) {
            const intptr_t v = VwCharGetByte(fp);
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(c & kRunCount), total - i);
            std::memset(row + i, static_cast<uint8_t>(v), n);
            i += n;
        } else {
            row[i++] = static_cast<uint8_t>(c);
        }
    }
}

void CopyRawRow(CharHandle* fp, uint8_t* row, uint32_t total) {
    uint32_t i = 0;
    while (i < total) {
        const std::span<const uint8_t> buffered = BufferedBytes(fp);
        if (!buffered.empty()) {
            const uint32_t n =
                std::min<uint32_t>(static_cast<uint32_t>(buffered.size()), total - i);
            std::memcpy(row + i, buffered.data(), n);
            UseBuffered(fp, n);
            i += n;
            continue;
        }
        bool atEnd;
        const intptr_t c = GetByteNotingEnd(fp, &atEnd);
        if (atEnd) {
            std::memset(row + i, 0xFF, total - i);
            ReadPastEnd(fp, total - i - 1);
            return;
        }
        row[i++] = static_cast<uint8_t>(c);
    }
}
