/*
 * Turns what the filter announced about a page into a PageImage that can be rendered, or throws
 * with the reason it cannot. kind() maps the image flags by exact match, so an unexpected extra
 * flag yields no kind instead of being ignored. RenderablePage checks size, depth, kind and then
 * depth against kind, and the first check that fails supplies the message. The name functions
 * supply display text.
 */
#include "host/kit/page_image.h"

#include <stdexcept>
#include <string>

#include "host/kit/failure_reasons.h"

namespace pcxhost {

std::optional<ImageKind> PageAnnouncement::kind() const {
    switch (info.imageFlags) {
        case ImageOneBit:
            return ImageKind::OneBit;
        case ImagePalette:
            return ImageKind::Palette;
        case ImageGrey:
            return ImageKind::Grey;
        case ImageRgb24:
        case ImageRgb24 | ImageAlpha:
            return ImageKind::Rgb;
        default:
            return std::nullopt;
    }
}

PageImage RenderablePage(const PageAnnouncement& page) {
    // The sizes are signed 16-bit values here: an announced width of 40000 counts as -25536 and is
    // refused as empty.
    if (page.width() <= 0 || page.height() <= 0) throw std::runtime_error("empty image");
    std::optional<ImageKind> kind = page.kind();
    int bits = page.bitsPerPixel();
    auto unsupported = [&](const std::string& what) {
        return std::runtime_error("unsupported image: " + what);
    };
    const bool alpha = page.alpha();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(alpha && bits == 32))
        throw unsupported(std::to_string(bits) + " bits per pixel");
    if (!kind) throw unsupported("image kind " + std::to_string(page.info.imageFlags));
    // A depth that passed above must also suit the kind. Grey at 24 bits gets this far and is
    // refused as "grey at 24 bits per pixel"; RGB with alpha must have 32 bits, so 24 is refused
    // too.
    bool depthFits =
        (*kind == ImageKind::OneBit && bits == 1) ||
        ((*kind == ImageKind::Palette || *kind == ImageKind::Grey) && (bits == 4 || bits == 8)) ||
        (*kind == ImageKind::Rgb && bits == (alpha ? 32 : 24));
    if (!depthFits)
        throw unsupported(std::string(KindName(*kind)) + " at " + std::to_string(bits) +
                          " bits per pixel");
    // The resolution is not filled in here and keeps its default of 72 x 72.
    PageImage image;
    image.kind = *kind;
    image.width = page.width();
    image.height = page.height();
    image.bitsPerPixel = bits;
    image.alpha = alpha;
    if (*kind == ImageKind::Palette) image.palette = page.palette;
    // Has to follow the assignment of image.kind, which it overrides.
    if (LacksItsPalette(page)) image.kind = ImageKind::Grey;
    return image;
}

std::string_view KindName(ImageKind kind) {
    switch (kind) {
        case ImageKind::OneBit:
            return "one-bit";
        case ImageKind::Palette:
            return "palette";
        case ImageKind::Grey:
            return "grey";
        case ImageKind::Rgb:
            return "RGB";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

std::string_view KindName(ImageKind kind, bool alpha) {
    return kind == ImageKind::Rgb && alpha ? "RGBA" : KindName(kind);
}

std::string_view PaletteKindName(uint8_t paletteKind) {
    switch (paletteKind) {
        case PalEight:
            return "eight colours";
        case PalDefault16:
            return "default 16 colours";
        case PalHeader16:
            return "16 colours in the header";
        case PalTrailer256:
            return "256 colours after the image data";
        case PalDefault256:
            return "default 256 colours";
        // An unlisted value also ends up here, and is not reported as an error.
        default:
            return "none";
    }
}

}  // namespace pcxhost
