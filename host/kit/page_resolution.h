// The physical size of a page's pixels, in dots per inch: what a document writer turns into
// the page's printed size, and an image writer into its resolution field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/kit/page_header.h"

namespace pcxhost {

struct Resolution {
    int horizontal = 72;
    int vertical = 72;
    bool operator==(const Resolution&) const = default;
};

// The range of resolutions a header is believed in: faxes carry 200 x 200 or 204 x 196, scans
// 75 to 1200; anything outside it (0, a screen's pixel count, a negative word) is no real
// resolution, and the page takes kFallbackDpi.
inline constexpr int kLeastBelievedDpi = 50;
inline constexpr int kMostBelievedDpi = 2400;
inline constexpr int kFallbackDpi = 72;

// The header's resolution when both of its words lie in the believed range, else 72 x 72. A
// Snapshot header holds none. Some writers (netpbm's among them) put the image's own size in
// these words, as a screen size: a "resolution" that equals the window's width and height
// would make every such page one inch square, and is not believed either.
Resolution HeaderResolution(const PageHeader& header);

// From a --dpi argument: "N" for both directions or "NxM", each 1 to 65535. Nothing when it is
// not one.
std::optional<Resolution> ResolutionFromText(std::string_view text);

// "200 x 196 dpi".
std::string ResolutionText(const Resolution& resolution);

}  // namespace pcxhost
