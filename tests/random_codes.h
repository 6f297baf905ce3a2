// Random PCX run-length code streams for the decoding tests: stretches of one kind each, so that
// literals, runs and their values fall on every side of block, row and buffer edges.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testcodes {

// Code bytes in runs of one kind: photo-like (literals and short runs), flat (long runs),
// values of 0xC0 and above, runs of zero, stretches of 16 to 40 literals each before a run of up
// to 9 (around the sizes that one store of literals and run covers), or anything.
inline std::vector<uint8_t> RandomCodes(std::mt19937& random, std::size_t size) {
    std::vector<uint8_t> codes;
    while (codes.size() < size) {
        const uint32_t kind = random() % 6, length = 1 + random() % 200;
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t r = random();
            switch (kind) {
                case 0:  // photo-like
                    if (r % 3 == 0) {
                        codes.push_back(static_cast<uint8_t>(0xC1 + (r >> 8) % 3));
                        codes.push_back(static_cast<uint8_t>(r >> 16));
                    } else {
                        codes.push_back(static_cast<uint8_t>((r >> 8) % 0xC0));
                    }
                    break;
                case 1:  // flat
                    codes.push_back(static_cast<uint8_t>(0xC0 + 9 + (r >> 8) % 55));
                    codes.push_back(static_cast<uint8_t>(r >> 16));
                    break;
                case 2:  // runs whose values look like run codes, one after another
                    codes.push_back(static_cast<uint8_t>(0xC0 | (r >> 8)));
                    codes.push_back(static_cast<uint8_t>(0xC0 | (r >> 16)));
                    break;
                case 3:  // runs of zero between literals
                    codes.push_back(r % 2 ? 0xC0 : static_cast<uint8_t>((r >> 8) % 0xC0));
                    break;
                case 4:  // a long stretch of literals, then a short run
                    for (uint32_t n = 16 + r % 25; n > 0; --n)
                        codes.push_back(static_cast<uint8_t>(random() % 0xC0));
                    codes.push_back(static_cast<uint8_t>(0xC1 + (r >> 8) % 9));
                    codes.push_back(static_cast<uint8_t>(r >> 16));
                    break;
                default:
                    codes.push_back(static_cast<uint8_t>(r >> 8));
                    break;
            }
        }
    }
    codes.resize(size);
    return codes;
}

}  // namespace testcodes
