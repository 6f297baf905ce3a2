/*
 * Converts page rows from packed pixels to one byte per pixel or to three-byte RGB, and inverts
 * rows of one-bit pixels. RGB expansion looks palette pixels up in a colour table made beforehand
 * from the page's palette. The functions keep no state, and the caller provides every output
 * buffer.
 */
#include "pixel_rows.h"

#include <algorithm>
#include <cstring>

namespace pcxhost {

ColourTable MakeColourTable(const PageImage& image) {
    ColourTable colours{};
    // Copies no more than either side holds; entries past a short palette keep their initial
    // value.
    std::copy_n(image.palette.begin(), std::min(image.palette.size(), colours.size()),
                colours.begin());
    return colours;
}

void UnpackPixels(const uint8_t* row, const PageImage& image, uint8_t* out) {
    if (image.bitsPerPixel == 8) {
        std::memcpy(out, row, image.width);
        return;
    }
    for (int x = 0; x < image.width; ++x) out[x] = PackedPixel(row, image.bitsPerPixel, x);
}

void ExpandToRgb(const uint8_t* row, const PageImage& image, const ColourTable& colours,
                 uint8_t* out) {
    if (image.kind == ImageKind::Rgb) {
        std::memcpy(out, row, std::size_t(image.width) * 3);
        return;
    }
    for (int x = 0; x < image.width; ++x) {
        unsigned value = PackedPixel(row, image.bitsPerPixel, x);
        Rgb colour;
        switch (image.kind) {
            case ImageKind::OneBit:
                colour = value ? Rgb{255, 255, 255} : Rgb{};
                break;
            case ImageKind::Palette:
                colour = colours[value];
                break;
            case ImageKind::Grey: {
                // Multiplying by 17 spreads 4-bit levels over the whole byte: 0 stays 0, 8 gives
                // 136, 15 gives 255.
                auto level = static_cast<uint8_t>(image.bitsPerPixel == 4 ? value * 17 : value);
                colour = {level, level, level};
                break;
            }
            case ImageKind::Rgb:
                break;
        }
        out[3 * x] = colour.red;
        out[3 * x + 1] = colour.green;
        out[3 * x + 2] = colour.blue;
    }
}

void InvertBits(const uint8_t* row, int width, uint8_t* out) {
    int bytes = (width + 7) / 8;
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~row[i]);
    // Clears padding bits the inversion may have set: at width 10 the mask is 0xC0, keeping the
    // second byte's top two bits.
    if (width % 8) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}

}  // namespace pcxhost
