/*
 * Recognises a file type from leading bytes or from a name, and translates it to the id the filter
 * is opened with.
 */
#include "host/kit/file_type.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "pcxfilter.h"

namespace pcxhost {
namespace {

constexpr uint8_t kPcxIdentifier = 10;
constexpr uint32_t kDcxMagic = 987654321;
constexpr uint8_t kSnapshotSignature = 'S';

}  // namespace

std::optional<FileType> DetectFileType(std::span<const uint8_t> head) {
    if (!head.empty() && head[0] == kPcxIdentifier) return FileType::Pcx;
    // Each test checks the length first, so a short or empty head gives no match instead of a read
    // past its end.
    if (head.size() >= 4) {
        // The top byte is widened before its shift to keep bit 31 out of a signed int. Bytes B1 68
        // DE 3A give 0x3ADE68B1, which is 987654321.
        uint32_t magic = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
        if (magic == kDcxMagic) return FileType::Dcx;
    }
    if (head.size() >= 2 && head[0] == kSnapshotSignature && head[1] == kSnapshotSignature)
        return FileType::Snapshot;
    return std::nullopt;
}

std::optional<FileType> FileTypeFromName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "pcx") return FileType::Pcx;
    if (lower == "dcx") return FileType::Dcx;
    if (lower == "snapshot") return FileType::Snapshot;
    return std::nullopt;
}

uint16_t FileTypeId(FileType type) {
    switch (type) {
        case FileType::Pcx:
            return IdPcx;
        case FileType::Dcx:
            return IdDcx;
        case FileType::Snapshot:
            return IdSnapshot;
    }
    // Reached only by a value that is none of the enumerators.
    return IdPcx;
}

}  // namespace pcxhost
