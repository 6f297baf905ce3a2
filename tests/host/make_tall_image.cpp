// Writes a photo-like 8-bit PCX image of a given height (the fixture builder's photo-like
// pixels, a grey palette), for the memory and growth benchmarks. Rows are made and written one
// at a time, so a page of a gigabyte of pixels takes no more memory than one row:
//     make_tall_image HEIGHT FILE [WIDTH]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/kit/fixture_builder.h"

namespace {

// Row y of fixture::PhotoPixels(width, height, 255, 1), the generator's state carried from row
// to row.
fixture::Bytes PhotoRow(int width, int height, int y, uint32_t& state) {
    fixture::Bytes row(static_cast<std::size_t>(width));
    const uint64_t span = 256;
    for (int x = 0; x < width; ++x) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint64_t base =
            (static_cast<uint64_t>(x) * 7 + static_cast<uint64_t>(y) * 3) * span /
            (static_cast<uint64_t>(width) * 7 + static_cast<uint64_t>(height) * 3);
        row[static_cast<std::size_t>(x)] = static_cast<uint8_t>((base + state % 5) % span);
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_tall_image HEIGHT FILE [WIDTH]\n");
        return 2;
    }
    const int height = std::atoi(argv[1]);
    const int width = argc == 4 ? std::atoi(argv[3]) : 640;
    if (height < 1 || height > 32767 || width < 1 || width > 32766) {
        std::fprintf(stderr, "make_tall_image: height 1 to 32767, width 1 to 32766\n");
        return 2;
    }
    fixture::Image image;
    image.xMax = static_cast<uint16_t>(width - 1);
    image.yMax = static_cast<uint16_t>(height - 1);
    image.bytesPerLine = static_cast<int16_t>(width + width % 2);
    image.paletteInfo = 1;
    std::ofstream out(argv[2], std::ios::binary);
    const auto write = [&out](const fixture::Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    write(fixture::PcxHeader(image));
    uint32_t state = 2654435761u + 1;  // PhotoPixels' for seed 1
    for (int y = 0; y < height; ++y) {
        fixture::Bytes row = PhotoRow(width, height, y, state);
        row.resize(static_cast<std::size_t>(image.bytesPerLine), 0);
        write(fixture::EncodeRow(row, image.bytesPerLine, fixture::Runs::Shortest));
    }
    fixture::Bytes trailer{fixture::kTrailerMarker};
    for (int i = 0; i < 256; ++i) trailer.insert(trailer.end(), 3, static_cast<uint8_t>(i));
    write(trailer);
    return out ? 0 : 1;
}
