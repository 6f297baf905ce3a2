// Reads pcxconvert's outputs back: PNG through libpng, the netpbm formats by their own rules,
// both as RGB pixels (and their alpha, where the file keeps it), with what the file said about
// itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit/fixture_builder.h"

namespace hosttest {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct ConvertedImage {
    int width = 0;
    int height = 0;
    // How the file stores the image: "png 1-bit grey", "png 4-bit palette", "png 8-bit RGB",
    // "P4", "P5 maxval 15", "P6 maxval 255", "P7 GRAYSCALE maxval 255", ...
    std::string layout;
    int paletteSize = 0;      // PNG palette entries
    std::vector<Rgb> pixels;  // rows top to bottom, each value scaled to 0..255
    // One a pixel, in the same order, when the file keeps an alpha channel (PNG RGBA, PAM
    // RGB_ALPHA); empty otherwise.
    std::vector<uint8_t> alpha;

    // R, G, B and A of each pixel, A 255 for a file without alpha.
    fixture::Bytes RgbaBytes() const;
    fixture::Bytes RgbBytes() const;
};

ConvertedImage ReadPng(const fixture::Bytes& file);
ConvertedImage ReadNetpbm(const fixture::Bytes& file);
// By the file's first bytes.
ConvertedImage ReadConverted(const fixture::Bytes& file);

}  // namespace hosttest
