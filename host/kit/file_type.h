// The three kinds of file the filter reads, and how the host tells them apart by content.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pcxhost {

enum class FileType { Pcx, Dcx, Snapshot };

// How many leading bytes DetectFileType looks at.
inline constexpr std::size_t kFileTypeProbeSize = 4;

// A PCX file starts with the byte 10, a DCX file with the little-endian number 987654321, a
// Snapshot with "SS". Nothing for anything else.
std::optional<FileType> DetectFileType(std::span<const uint8_t> head);

// The type of a --type argument, in either case: "pcx", "dcx" or "snapshot".
std::optional<FileType> FileTypeFromName(std::string_view name);

// The host's file-type id that the filter is opened with.
uint16_t FileTypeId(FileType type);

// Whether the type keeps several pages, each a section of its own.
inline bool HoldsPages(FileType type) {
    return type == FileType::Dcx;
}

}  // namespace pcxhost
