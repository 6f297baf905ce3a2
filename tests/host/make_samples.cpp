// Writes the sample images of samples/ with the project's fixture builder:
//     make_samples FOLDER
// Each picture is computed from its coordinates, so the files are the same on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/fixture_builder.h"

namespace {

using fixture::Bytes;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Rings around the centre, `levels` of them before they repeat.
std::vector<uint32_t> Rings(int width, int height, uint32_t levels) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double distance = std::hypot(x - width / 2.0, y - height / 2.0);
            pixels.push_back(static_cast<uint32_t>(distance / 5) % levels);
        }
    return pixels;
}

// Red across, green down, blue along the diagonal: 0xRRGGBB.
std::vector<uint32_t> Gradient(int width, int height) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t red = 255 * x / (width - 1), green = 255 * y / (height - 1);
            uint32_t blue = 255 - (red + green) / 2;
            pixels.push_back(red << 16 | green << 8 | blue);
        }
    return pixels;
}

// A checkerboard of 10-pixel squares, for one-bit pages.
std::vector<uint32_t> Checkers(int width, int height) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back((x / 10 + y / 10) % 2);
    return pixels;
}

// 16 colours of a rainbow, for the header palette.
std::array<uint8_t, 48> Rainbow16() {
    std::array<uint8_t, 48> palette{};
    for (int i = 0; i < 16; ++i) {
        double hue = i / 16.0 * 6.0;
        auto channel = [&](double offset) {
            double v = std::fabs(std::fmod(hue + offset, 6.0) - 3.0) - 1.0;
            return static_cast<uint8_t>(255 * std::clamp(v, 0.0, 1.0));
        };
        palette[3 * i] = channel(0);
        palette[3 * i + 1] = channel(4);
        palette[3 * i + 2] = channel(2);
    }
    return palette;
}

// 256 colours from dark blue through orange to white, for the trailing palette.
std::array<uint8_t, 768> Sunset256() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(std::min(255, i * 2));
        palette[3 * i + 1] = static_cast<uint8_t>(i * i / 255);
        palette[3 * i + 2] = static_cast<uint8_t>(i < 128 ? 128 - i : (i - 128) * 2);
    }
    return palette;
}

Bytes SixteenColours() {
    // The classic EGA layout: four planes of one bit, colours in the header.
    fixture::Image image = fixture::FromPixels(kWidth, kHeight, 1, 4, Rings(kWidth, kHeight, 16));
    image.headerPalette = Rainbow16();
    return fixture::EncodePcx(image);
}

Bytes TwoHundredFiftySixColours() {
    fixture::Image image = fixture::FromPixels(kWidth, kHeight, 8, 1, Rings(kWidth, kHeight, 256));
    for (uint32_t y = 0; y < image.rows.size(); ++y)  // a slow sweep through the whole palette
        for (int x = 0; x < kWidth; ++x)
            image.rows[y][x] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight));
    image.trailer = Sunset256();
    return fixture::EncodePcx(image);
}

Bytes Rgb() {
    return fixture::EncodePcx(
        fixture::FromPixels(kWidth, kHeight, 8, 3, Gradient(kWidth, kHeight)));
}

Bytes TwoPages() {
    Bytes checkers =
        fixture::EncodePcx(fixture::FromPixels(kWidth, kHeight, 1, 1, Checkers(kWidth, kHeight)));
    return fixture::EncodeDcx({checkers, SixteenColours()});
}

// A page of one bit as a fax brings it: black lines of "words" on white, the words' lengths
// taken from a small hash of their place, a margin all round; `seed` makes each page its own.
std::vector<uint32_t> TextPage(int width, int height, uint32_t seed) {
    constexpr int kMargin = 16, kLine = 14, kInk = 7, kLetter = 6;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inText = x >= kMargin && x < width - kMargin && y >= kMargin &&
                          y < height - kMargin && (y - kMargin) % kLine < kInk;
            uint32_t line = static_cast<uint32_t>((y - kMargin) / kLine);
            uint32_t letter = static_cast<uint32_t>((x - kMargin) / kLetter);
            uint32_t hash = (line * 2654435761u) ^ (seed * 40503u);
            // a space after every third to seventh letter, placed by the hash
            bool space = (letter + hash % 7) % (3 + (hash >> 8) % 5) == 0;
            pixels.push_back(inText && !space ? 0 : 1);  // 0 is black
        }
    return pixels;
}

Bytes Fax() {
    constexpr int kPageWidth = 200, kPageHeight = 280;
    std::vector<Bytes> pages;
    for (uint32_t page = 1; page <= 2; ++page)
        pages.push_back(fixture::EncodePcx(fixture::FromPixels(
            kPageWidth, kPageHeight, 1, 1, TextPage(kPageWidth, kPageHeight, page))));
    return fixture::EncodeDcx(pages);
}

Bytes Snapshot() {
    // Eight colours in three planes of one bit: the filter's built-in eight-colour palette.
    return fixture::EncodeSnapshot(
        fixture::FromPixels(kWidth, kHeight, 1, 3, Rings(kWidth, kHeight, 8)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    const std::vector<std::pair<std::string, Bytes>> samples = {
        {"16-colours.pcx", SixteenColours()},
        {"256-colours.pcx", TwoHundredFiftySixColours()},
        {"rgb.pcx", Rgb()},
        {"two-pages.dcx", TwoPages()},
        {"fax.dcx", Fax()},
        {"snapshot.snp", Snapshot()},
    };
    for (const auto& [name, bytes] : samples) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
