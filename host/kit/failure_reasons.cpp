/*
 * Words the row where the data ran out, and recognises an 8-bit palette page with no colours.
 */
#include "host/kit/failure_reasons.h"

namespace pcxhost {

std::string DataEndText(int row, int height) {
    return "the data end at row " + std::to_string(row) + " of " + std::to_string(height);
}

bool LacksItsPalette(const PageAnnouncement& page) {
    return page.kind() == ImageKind::Palette && page.bitsPerPixel() == 8 && page.palette.empty();
}

}  // namespace pcxhost
