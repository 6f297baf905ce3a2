// The one-line reasons every host of the filter gives for an input it cannot read, so that
// pcxconvert and the desktop's image loader say the same thing about the same file, and the
// words for a page that was converted although its file is damaged: the page is written as the
// filter delivered it, and these lines say what was missing.
#pragma once

#include <string>
#include <string_view>

#include "host/kit/file_type.h"
#include "host/kit/page_image.h"

namespace pcxhost {

inline constexpr std::string_view kNotOurFile = "not a PCX, DCX or Snapshot file";
inline constexpr std::string_view kHeaderRefused = "the image header is invalid";
inline constexpr std::string_view kNoImageDescribed = "the filter described no image";
inline constexpr std::string_view kDataUnreadable = "the image data cannot be read";

// What goes before a reason about one page: "page 2: " in a file of pages, nothing otherwise.
inline std::string PagePrefix(FileType type, int page) {
    return HoldsPages(type) ? "page " + std::to_string(page) + ": " : "";
}

// "the data end at row R of H": the file ended while row R (from 1) was being read; from there
// on the filter delivers every byte as 0xFF.
std::string DataEndText(int row, int height);

// An 8-bit palette page that received no colours (its trailing palette lost with the end of
// the file): it is written as grey levels, index v as grey v, rather than all black.
bool LacksItsPalette(const PageAnnouncement& page);
inline constexpr std::string_view kNoPaletteText =
    "no palette colours received: written as grey levels";

}  // namespace pcxhost
