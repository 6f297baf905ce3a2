// Conversions of a delivered row into the samples a writer stores. Rows hold pixels from left
// to right; where a byte holds several, the leftmost sits in its top bits.
#pragma once

#include <array>
#include <cstdint>

#include "host/kit/page_image.h"

namespace pcxhost {

// Pixel x of a row of 1, 4 or 8 bits per pixel.
inline unsigned PackedPixel(const uint8_t* row, int bitsPerPixel, int x) {
    unsigned bit = unsigned(x) * bitsPerPixel;
    unsigned shift = 8 - bitsPerPixel - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bitsPerPixel) - 1);
}

// The colour every pixel value of the page renders as: black (0) and white (1) for one-bit
// pages, the grey levels (4-bit v as v * 17), or the page's palette, black past its end.
using ColourTable = std::array<Rgb, 256>;
ColourTable MakeColourTable(const PageImage& image);

// One byte per pixel with the pixel's value (index, grey level, or 0/1), for 1, 4 or 8 bits.
void UnpackPixels(const uint8_t* row, const PageImage& image, uint8_t* out);

// Three bytes per pixel: RGB as it is (without its alpha), every other kind through `colours`
// (MakeColourTable).
void ExpandToRgb(const uint8_t* row, const PageImage& image, const ColourTable& colours,
                 uint8_t* out);

// The bytes a pixel takes in a host's rendering of the page: 4 (R, G, B, A) for a page with
// alpha, else 3 (R, G, B).
inline int RenderedChannels(const PageImage& image) {
    return image.alpha ? 4 : 3;
}

// The row at RenderedChannels bytes a pixel: an RGBA row as it is, every other as ExpandToRgb.
void RenderRow(const uint8_t* row, const PageImage& image, const ColourTable& colours,
               uint8_t* out);

// The alpha of each of the `width` pixels of an RGBA row, one byte each: for a writer that keeps
// the alpha apart from the colour (a soft mask, an extra sample).
void ExtractAlpha(const uint8_t* row, int width, uint8_t* out);

// Three bytes per pixel of an RGBA row laid over white, for a host whose output has no alpha
// but should show what is transparent: each channel c of alpha a becomes
// (c * a + 255 * (255 - a) + 127) / 255, the nearest whole value (halves do not occur), so an
// opaque pixel keeps its colour and a transparent one is white.
void CompositeOverWhite(const uint8_t* row, int width, uint8_t* out);

// A one-bit row with 1 for black, as PBM stores it; bits past the width are 0.
void InvertBits(const uint8_t* row, int width, uint8_t* out);

}  // namespace pcxhost
