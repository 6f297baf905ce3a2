/*
 * Finds a page's resolution from its header or from text, and formats it for display. An
 * implausible header falls back to 72 x 72, while unusable text yields nothing, so the caller can
 * tell it was refused.
 */
#include "host/kit/page_resolution.h"

#include <charconv>

namespace pcxhost {
namespace {

bool Believed(int dpi) {
    return dpi >= kLeastBelievedDpi && dpi <= kMostBelievedDpi;
}

std::optional<int> DpiFromText(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "200dpi" stops at the "d" and is refused, and empty
    // text is an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

}  // namespace

Resolution HeaderResolution(const PageHeader& header) {
    if (header.raw() || !Believed(header.hRes) || !Believed(header.vRes)) return {};
    // Computed as int, because header.width has been cut to 16 bits and may have wrapped.
    const int width = int(header.xMax) - header.xMin + 1;
    const int height = int(header.yMax) - header.yMin + 1;
    if (header.hRes == width && header.vRes == height) return {};
    return {header.hRes, header.vRes};
}

std::optional<Resolution> ResolutionFromText(std::string_view text) {
    std::size_t by = text.find_first_of("xX");
    // Without an "x", `by` is npos and substr takes the whole text, so "300" serves both
    // directions. "200x" leaves an empty second part and is refused.
    std::optional<int> horizontal = DpiFromText(text.substr(0, by));
    std::optional<int> vertical =
        by == std::string_view::npos ? horizontal : DpiFromText(text.substr(by + 1));
    if (!horizontal || !vertical) return std::nullopt;
    return Resolution{*horizontal, *vertical};
}

std::string ResolutionText(const Resolution& resolution) {
    return std::to_string(resolution.horizontal) + " x " + std::to_string(resolution.vertical) +
           " dpi";
}

}  // namespace pcxhost
