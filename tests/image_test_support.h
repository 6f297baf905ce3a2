// Small helpers shared by the image-reading tests: headers built field by field, hex views of
// byte strings, and the rows a host must receive for a pixel table, worked out from the pixels
// themselves rather than from the planes the decoder sees.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/fixture_builder.h"
#include "tests/kit/memory_file.h"
#include "tests/kit/protocol_driver.h"

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// "0a 05 c1" for the bytes 0x0A 0x05 0xC1: failures print readable rows.
inline std::string Hex(const uint8_t* data, std::size_t size) {
    std::string out;
    char digits[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : " %02x", data[i]);
        out += digits;
    }
    return out;
}
inline std::string Hex(const Bytes& bytes) {
    return Hex(bytes.data(), bytes.size());
}

// The same hex, spelt any way (upper case, no spaces), brought to the form Hex() prints.
inline std::string Canon(std::string_view hex) {
    return Hex(fixture::FromHex(hex));
}

// A PCX image's header fields, without rows.
struct Header {
    int bitsPerPlane = 8;
    int planes = 1;
    int width = 1;
    int height = 1;
    int bytesPerLine = 0;  // 0: the even number of bytes that holds one plane's row
    int version = 5;
    int paletteInfo = 1;
    int encoding = 1;
    int xMin = 0, yMin = 0;
};

inline fixture::Image ImageOf(const Header& h) {
    fixture::Image image;
    image.version = static_cast<uint8_t>(h.version);
    image.encoding = static_cast<uint8_t>(h.encoding);
    image.bitsPerPlane = static_cast<uint8_t>(h.bitsPerPlane);
    image.planes = static_cast<uint16_t>(h.planes);
    long bpl = h.bytesPerLine;
    if (bpl == 0) {
        bpl = (static_cast<long>(h.width) * h.bitsPerPlane + 7) / 8;
        bpl += bpl & 1;
    }
    image.bytesPerLine = static_cast<int16_t>(bpl);
    image.paletteInfo = static_cast<uint16_t>(h.paletteInfo);
    image.xMin = static_cast<uint16_t>(h.xMin);
    image.yMin = static_cast<uint16_t>(h.yMin);
    image.xMax = static_cast<uint16_t>(h.xMin + h.width - 1);
    image.yMax = static_cast<uint16_t>(h.yMin + h.height - 1);
    return image;
}

// A PCX file: the header of `h`, then `data` as the coded scanlines (and whatever follows).
inline Bytes PcxFile(const Header& h, const Bytes& data = {}) {
    Bytes file = fixture::PcxHeader(ImageOf(h));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A Snapshot file: the 18-byte header of `h`, then `data` as the plain scanlines.
inline Bytes SnapshotFile(const Header& h, const Bytes& data = {}) {
    fixture::Image image = ImageOf(h);
    Bytes file = fixture::EncodeSnapshot(image);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// One row as the host receives it, from the row's pixel values: 1, 4 and 8 bits per pixel
// packed from the most significant bits, unused low bits 0; 24 bits as three bytes a pixel
// from 0xRRGGBB.
inline Bytes PackedRow(const uint32_t* pixels, int width, int bitsPerPixel) {
    Bytes row;
    if (bitsPerPixel == 24) {
        for (int x = 0; x < width; ++x) {
            row.push_back(static_cast<uint8_t>(pixels[x] >> 16));
            row.push_back(static_cast<uint8_t>(pixels[x] >> 8));
            row.push_back(static_cast<uint8_t>(pixels[x]));
        }
        return row;
    }
    row.assign((static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
        const long bit = static_cast<long>(x) * bitsPerPixel;
        row[bit / 8] |= static_cast<uint8_t>(pixels[x] << (8 - bitsPerPixel - bit % 8));
    }
    return row;
}

inline std::vector<Bytes> PackedRows(const std::vector<uint32_t>& pixels, int width, int height,
                                     int bitsPerPixel) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(
            PackedRow(pixels.data() + static_cast<std::size_t>(y) * width, width, bitsPerPixel));
    return rows;
}

// A 15-bit word 0RRRRRGGGGGBBBBB as the RGB value a host receives: each 5-bit field widened
// to 8 bits by repeating its top bits.
inline uint32_t RgbOfWord(uint16_t w) {
    auto widen = [](uint32_t f) { return (f << 3) | (f >> 2); };
    return widen((w >> 10) & 31) << 16 | widen((w >> 5) & 31) << 8 | widen(w & 31);
}

// The breaks of one section of `height` rows read one row per call: BreakRow for every row but
// the last, then `last`.
inline std::vector<intptr_t> SectionBreaks(int height, intptr_t last) {
    std::vector<intptr_t> breaks(static_cast<std::size_t>(height - 1), BreakRow);
    breaks.push_back(last);
    return breaks;
}

// A host that resumes on a fresh instance still knows the bitmap description of the section it
// left: VwStreamSeek announces nothing. The recorder sizes the rows it keeps by that description.
inline void RememberBitmapInfo(kit::Recorder& recorder, const BitmapInfo& info) {
    kit::Recorder::Mark here = recorder.Here();
    here.lastInfo = info;
    recorder.Rewind(here);
}

// Test names for read sizes: "1", "7", "2048", "all".
inline std::string ReadSizeName(uint32_t bytesPerRead) {
    return kit::ReadSizeName(bytesPerRead);
}

}  // namespace imagetest
