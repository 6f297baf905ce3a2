// Writes a photo-like 8-bit PCX image of a given height, for the peak-memory benchmark; with
// PAGES, a DCX of that many such pages:
//     make_tall_image HEIGHT FILE [WIDTH [PAGES]]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/kit/fixture_builder.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: make_tall_image HEIGHT FILE [WIDTH [PAGES]]\n");
        return 2;
    }
    int height = std::atoi(argv[1]);
    int width = argc >= 4 ? std::atoi(argv[3]) : 640;
    int pages = argc == 5 ? std::atoi(argv[4]) : 0;
    if (height < 1 || height > 32767 || width < 1 || width > 16000 || pages < 0 || pages > 1000) {
        std::fprintf(stderr,
                     "make_tall_image: height 1 to 32767, width 1 to 16000, pages 1 to 1000\n");
        return 2;
    }
    fixture::Image image =
        fixture::FromPixels(width, height, 8, 1, fixture::PhotoPixels(width, height, 255));
    image.trailer.emplace();
    for (int i = 0; i < 256; ++i)
        (*image.trailer)[3 * i] = (*image.trailer)[3 * i + 1] = (*image.trailer)[3 * i + 2] =
            static_cast<uint8_t>(i);
    fixture::Bytes file = fixture::EncodePcx(image);
    if (pages > 0) file = fixture::EncodeDcx(std::vector<fixture::Bytes>(pages, file));
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
