// The words for a page that was converted although its file is damaged: the page is written as
// the filter delivered it, and these lines say what was missing.
#pragma once

#include <string>
#include <string_view>

#include "page_image.h"

namespace pcxhost {

// "the data end at row R of H": the file ended while row R (from 1) was being read; from there
// on the filter delivers every byte as 0xFF.
std::string DataEndText(int row, int height);

// An 8-bit palette page that received no colours (its trailing palette lost with the end of
// the file): it is written as grey levels, index v as grey v, rather than all black.
bool LacksItsPalette(const PageAnnouncement& page);
inline constexpr std::string_view kNoPaletteText =
    "no palette colours received: written as grey levels";

}  // namespace pcxhost
