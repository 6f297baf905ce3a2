// Builds small PCX, DCX and Snapshot files in memory from pixel tables, for tests, samples,
// benchmarks and the fuzz seed corpus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t kPcxHeaderSize = 128;
inline constexpr std::size_t kSnapshotHeaderSize = 18;
inline constexpr uint8_t kTrailerMarker = 0x0C;    // before the 768 bytes of a 256-colour palette
inline constexpr std::size_t kTrailerSize = 769;   // marker and palette
inline constexpr uint32_t kDcxMagic = 987654321u;  // the first four bytes of a DCX file

// How scanlines are run-length coded.
enum class Runs {
    Shortest,      // runs of 2 or more, and every byte of 0xC0 or above, as runs; a run may
                   // cross from one plane into the next of the same row
    PerPlane,      // as Shortest, but no run crosses a plane boundary
    CountOne,      // every byte as a run of count 1 (0xC1 v)
    LiteralsOnly,  // bytes below 0xC0 as literals, others as runs of 1
};

// One image as its header and its decoded scanlines. rows[y] holds planes * bytesPerLine bytes,
// plane after plane, exactly as the decoder must reproduce them in its line buffer.
struct Image {
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bitsPerPlane = 8;
    uint16_t planes = 1;
    int16_t bytesPerLine = 0;
    uint16_t paletteInfo = 1;
    uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int16_t hRes = 72, vRes = 72;
    std::array<uint8_t, 48> headerPalette{};          // 16 RGB entries at header offset 16
    std::optional<std::array<uint8_t, 768>> trailer;  // 256 RGB entries behind a 0x0C marker
    std::vector<Bytes> rows;

    int width() const { return xMax - xMin + 1; }
    int height() const { return yMax - yMin + 1; }
};

// An image of width x height pixels from a pixel table (pixels[y * width + x], each value the
// pixel's bits), laid out in `planes` planes of `bitsPerPlane` bits: plane 0 carries the lowest
// bits of each pixel, pixels packed from the most significant bits of each byte. For 8-bit
// planes of 24-bit RGB, give planes 3 and pixels as 0xRRGGBB (plane 0 red, 1 green, 2 blue).
// bytesPerLine defaults to the even number of bytes that holds a plane's row.
Image FromPixels(int width, int height, int bitsPerPlane, int planes,
                 const std::vector<uint32_t>& pixels, int bytesPerLine = 0);

// The 16-bit one-plane layout: pixels as 15-bit 0RRRRRGGGGGBBBBB words, stored little-endian.
Image FromWords16(int width, int height, const std::vector<uint16_t>& words, int bytesPerLine = 0);

// File encoders.
Bytes EncodePcx(const Image& image, Runs runs = Runs::Shortest);
Bytes EncodeSnapshot(const Image& image);  // width, height, bytesPerLine, bitsPerPlane, planes
Bytes EncodeDcx(const std::vector<Bytes>& pages);  // page table with a closing 0, then the pages

// Run-length codes for one scanline (all planes of one row).
Bytes EncodeRow(const Bytes& row, int bytesPerLine, Runs runs);

// The 128-byte PCX header of an image: identifier 10, the image's fields, reserved bytes 0.
Bytes PcxHeader(const Image& image);

// Bytes from hex digits; spaces and other non-digits between them are skipped ("0a 05 c1 ff").
Bytes FromHex(std::string_view hex);

// The file cut to its first `length` bytes.
Bytes Truncate(const Bytes& file, std::size_t length);

// Little-endian helpers for changing bytes of a built file.
void PutLe16(Bytes& file, std::size_t offset, uint16_t value);
void PutLe32(Bytes& file, std::size_t offset, uint32_t value);

// Deterministic content for larger images: photo-like (few runs) or flat (long runs).
std::vector<uint32_t> PhotoPixels(int width, int height, uint32_t maxValue, uint32_t seed = 1);
std::vector<uint32_t> FlatPixels(int width, int height, uint32_t maxValue);

}  // namespace fixture
