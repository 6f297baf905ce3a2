// The one-line reasons every host of the filter gives for an input it cannot read, so that
// pcxconvert and the desktop's image loader say the same thing about the same file.
#pragma once

#include <string>
#include <string_view>

#include "file_type.h"

namespace pcxhost {

inline constexpr std::string_view kNotOurFile = "not a PCX, DCX or Snapshot file";
inline constexpr std::string_view kHeaderRefused = "the image header is invalid";
inline constexpr std::string_view kNoImageDescribed = "the filter described no image";
inline constexpr std::string_view kDataUnreadable = "the image data cannot be read";

// What goes before a reason about one page: "page 2: " in a file of pages, nothing otherwise.
inline std::string PagePrefix(FileType type, int page) {
    return HoldsPages(type) ? "page " + std::to_string(page) + ": " : "";
}

}  // namespace pcxhost
