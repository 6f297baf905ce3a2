/*
 * Turns one delivered row at a time into the bytes a writer stores, choosing the conversion by the
 * page's bits per pixel. A table from MakeColourTable must exist before ExpandToRgb or RenderRow
 * can run. Rows of 8 and 4 bits then go through the palette expansions, rows of 24 and 32 bits are
 * copied without it. Nothing here keeps state or checks a length: the caller provides a full input
 * row and room for the whole width.
 */
#include "host/kit/pixel_rows.h"

#include <algorithm>
#include <cstring>

#include "host/kit/palette_expansion.h"

namespace pcxhost {

ColourTable MakeColourTable(const PageImage& image) {
    ColourTable colours{};
    switch (image.kind) {
        case ImageKind::OneBit:
            colours[1] = {255, 255, 255};
            break;
        case ImageKind::Grey:
            for (unsigned v = 0; v < colours.size(); ++v) {
                // 4-bit levels spread over the full range, 15 * 17 = 255. Entries from 16 up wrap
                // in the cast, but a 4-bit pixel cannot reach them.
                auto level = static_cast<uint8_t>(image.bitsPerPixel == 4 ? v * 17 : v);
                colours[v] = {level, level, level};
            }
            break;
        default:
            // The smaller size bounds the copy on both sides; entries it does not reach keep the
            // black they were initialised with.
            std::copy_n(image.palette.begin(), std::min(image.palette.size(), colours.size()),
                        colours.begin());
            break;
    }
    return colours;
}

namespace {

// The pixels of one row byte at 1 or 4 bits per pixel, one byte each.
template <int Bits>
constexpr std::array<std::array<uint8_t, 8 / Bits>, 256> UnpackTable() {
    std::array<std::array<uint8_t, 8 / Bits>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int x = 0; x < 8 / Bits; ++x)
            table[byte][x] = uint8_t((byte >> (8 - Bits * (x + 1))) & ((1u << Bits) - 1));
    return table;
}

template <int Bits>
void Unpack(const uint8_t* row, int width, uint8_t* out) {
    static constexpr auto kTable = UnpackTable<Bits>();
    constexpr int kPerByte = 8 / Bits;
    const int whole = width / kPerByte;
    for (int i = 0; i < whole; ++i)
        std::memcpy(out + i * kPerByte, kTable[row[i]].data(), kPerByte);
    // Pixels of a last, partly used byte are taken singly, since a whole table entry would write
    // past `width`. At 1 bit and width 10, one entry gives 8 pixels and this loop 2.
    for (int x = whole * kPerByte; x < width; ++x) out[x] = uint8_t(PackedPixel(row, Bits, x));
}

void PutColour(uint8_t*& out, const Rgb& colour) {
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
    out += 3;
}

// Each colour as the word the expansions take.
ColourWords Words(const ColourTable& colours) {
    // Zeroed first, because the copy fills only three of each word's four bytes.
    ColourWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) std::memcpy(&words[i], &colours[i], 3);
    return words;
}

}  // namespace

void UnpackPixels(const uint8_t* row, const PageImage& image, uint8_t* out) {
    switch (image.bitsPerPixel) {
        case 1:
            Unpack<1>(row, image.width, out);
            return;
        case 4:
            Unpack<4>(row, image.width, out);
            return;
        default:
            std::memcpy(out, row, image.width);
            return;
    }
}

void ExpandToRgb(const uint8_t* row, const PageImage& image, const ColourTable& colours,
                 uint8_t* out) {
    const int width = image.width;
    switch (image.bitsPerPixel) {
        case 32:
            for (int x = 0; x < width; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
            return;
        case 24:
            std::memcpy(out, row, std::size_t(width) * 3);
            return;
        case 8:
            ExpandIndices(row, width, Words(colours), out);
            return;
        case 4:
            ExpandNibbles(row, width, Words(colours), out);
            return;
        default:
            for (int x = 0; x < width; ++x) PutColour(out, colours[PackedPixel(row, 1, x)]);
            return;
    }
}

void RenderRow(const uint8_t* row, const PageImage& image, const ColourTable& colours,
               uint8_t* out) {
    if (image.alpha)
        std::memcpy(out, row, std::size_t(image.width) * 4);
    else
        ExpandToRgb(row, image, colours, out);
}

void ExtractAlpha(const uint8_t* row, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) out[x] = row[4 * x + 3];
}

void CompositeOverWhite(const uint8_t* row, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x, row += 4, out += 3) {
        const unsigned alpha = row[3];
        // The part of the sum that is the same for all three channels, with 127 added for
        // rounding. For alpha 128 it is 255 * 127 + 127 = 32512; a channel of 100 gives (12800 +
        // 32512) / 255 = 177.
        const unsigned white = 255 * (255 - alpha) + 127;
        for (int c = 0; c < 3; ++c) out[c] = uint8_t((row[c] * alpha + white) / 255);
    }
}

void InvertBits(const uint8_t* row, int width, uint8_t* out) {
    int bytes = (width + 7) / 8;
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~row[i]);
    // Inverting turned the zero padding bits of the last byte into ones. Width 10 leaves 2 pixels
    // there, so the mask is 0xC0.
    if (width % 8) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}

}  // namespace pcxhost
