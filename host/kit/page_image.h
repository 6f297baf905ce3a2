// A page as the filter announces it (BitmapInfo and palette), and the same page once this host
// has checked that it can render it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/kit/page_resolution.h"
#include "pcxfilter.h"

namespace pcxhost {

enum class ImageKind { OneBit, Palette, Grey, Rgb };

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// What VwStreamSection sent: the bitmap description and, for palette images, the colours.
struct PageAnnouncement {
    BitmapInfo info{};
    std::vector<Rgb> palette;

    // Width and height as the signed values the filter counts with.
    int width() const { return static_cast<int16_t>(info.width); }
    int height() const { return static_cast<int16_t>(info.height); }
    int bitsPerPixel() const { return info.bitsPerPixel; }
    std::optional<ImageKind> kind() const;
    // RGB with alpha, to a host that asked for RGBA rows.
    bool alpha() const { return info.imageFlags == (ImageRgb24 | ImageAlpha); }
};

// A page that can be rendered: a kind and depth the writers know, and a size above zero.
struct PageImage {
    ImageKind kind = ImageKind::OneBit;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 1;      // 1, 4, 8 or 24, matching the kind; 32 with alpha
    std::vector<Rgb> palette;  // palette images only; indices past its end render black
    Resolution resolution;     // the size of its pixels, for the writers that record it
    // An RGB page with alpha: rows of R, G, B, A a pixel. Only a host that asked for RGBA rows
    // (Extensions) receives such pages; the renderings below that give RGB drop the alpha.
    bool alpha = false;

    // Bytes of a delivered row that carry the first `width` pixels.
    std::size_t RowBytes() const { return (std::size_t(width) * bitsPerPixel + 7) / 8; }
};

// Checks an announced page and decides how every host renders it: as announced, except an
// 8-bit palette page that received no colours (LacksItsPalette), which renders as grey levels.
// Throws std::runtime_error with the reason a person reads: "empty image", "unsupported image:
// 32 bits per pixel", ...
PageImage RenderablePage(const PageAnnouncement& page);

// "one-bit", "palette", "grey", "RGB".
std::string_view KindName(ImageKind kind);
// The same, with "RGBA" for RGB with alpha.
std::string_view KindName(ImageKind kind, bool alpha);

// Where a palette page's colours come from, as FilterInstance::paletteKind says: "eight
// colours", "16 colours in the header", "256 colours after the image data", ...
std::string_view PaletteKindName(uint8_t paletteKind);

}  // namespace pcxhost
