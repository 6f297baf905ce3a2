// The run-length rule written plainly, for tests that hold the decoders to it, and random code
// bytes of the kinds that reach every path of the decoders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace rletest {

using Bytes = std::vector<uint8_t>;

// The rule, one code byte at a time: the rows of `total` bytes (all planes) that `data` codes,
// or holds plainly when `raw`, and after each row the offset of its end in `data` (past the
// data's end each byte read there counts one and reads as -1).
struct Decoded {
    std::vector<Bytes> rows;
    std::vector<uint32_t> ends;
};

inline Decoded DecodeByRule(const Bytes& data, int total, int height, bool raw = false) {
    Decoded d;
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < data.size() ? data[at++] : (++at, -1); };
    for (int y = 0; y < height; ++y) {
        Bytes row(total);
        for (int i = 0; i < total;) {
            const int c = next();
            if (!raw && (c & 0xC0) == 0xC0) {
                const int n = std::min(c & 0x3F, total - i);
                const auto v = static_cast<uint8_t>(next());
                for (int k = 0; k < n; ++k) row[i + k] = v;
                i += n;
            } else {
                row[i++] = static_cast<uint8_t>(c);
            }
        }
        d.rows.push_back(row);
        d.ends.push_back(static_cast<uint32_t>(at));
    }
    return d;
}

// Code bytes in runs of one kind: photo-like (literals and short runs), flat (long runs),
// values of 0xC0 and above, runs of zero, stretches of 16 to 40 literals each before a run of up
// to 9 (around the sizes that one store of literals and run covers), long runs with single bytes
// between them, literals with runs of 0 to 4 (what a block decoded in one piece holds) or of 1
// to 8 (a run of 5 to 8 splits its bytes between its code and its value there), long runs of the
// lengths around the stores' with up to three codes that are not long runs after each (where a
// flat stretch goes on or ends), or anything.
inline Bytes RandomCodes(std::mt19937& random, std::size_t size) {
    Bytes codes;
    while (codes.size() < size) {
        const uint32_t kind = random() % 10, length = 1 + random() % 200;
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
                case 5:  // flat at one bit a pixel: long runs, single bytes between them
                    // as literals or runs of one, and now and then a run's value that looks
                    // like a code
                    if (r % 3 == 0) {
                        codes.push_back(static_cast<uint8_t>(0xC0 + 9 + (r >> 8) % 55));
                        codes.push_back(static_cast<uint8_t>(r % 5 == 0 ? 0xC0 | (r >> 16) : 0));
                    } else if (r % 3 == 1) {
                        codes.push_back(static_cast<uint8_t>((r >> 8) % 0xC0));
                    } else {
                        codes.push_back(0xC1);
                        codes.push_back(static_cast<uint8_t>(0xC0 | (r >> 16)));
                    }
                    break;
                case 6:  // literals and runs of 0 to 4, values of 0xC0 and above among them
                    if (r % 3 == 0) {
                        codes.push_back(static_cast<uint8_t>(0xC0 + (r >> 8) % 5));
                        codes.push_back(static_cast<uint8_t>(r >> 16));
                    } else {
                        codes.push_back(static_cast<uint8_t>((r >> 8) % 0xC0));
                    }
                    break;
                case 7: {  // flat stretches that go on or end
                    const uint8_t counts[] = {9, 15, 16, 17, 31, 32, 33, 62, 63};
                    const uint8_t count = r % 2 ? counts[(r >> 8) % 9] : 9 + (r >> 8) % 55;
                    codes.push_back(static_cast<uint8_t>(0xC0 + count));
                    codes.push_back(static_cast<uint8_t>(r >> 16));
                    for (uint32_t n = (r >> 24) % 4; n > 0; --n) {
                        const uint32_t between = random();
                        if (between % 3 == 0) {  // a short run, or one of 0
                            codes.push_back(static_cast<uint8_t>(0xC0 + (between >> 8) % 9));
                            codes.push_back(static_cast<uint8_t>(between >> 16));
                        } else {
                            codes.push_back(static_cast<uint8_t>((between >> 8) % 0xC0));
                        }
                    }
                    break;
                }
                case 8:  // literals and runs of 1 to 8, as in photo-like rows with some noise
                    if (r % 3 == 0) {
                        codes.push_back(static_cast<uint8_t>(0xC1 + (r >> 8) % 8));
                        codes.push_back(static_cast<uint8_t>(r >> 16));
                    } else {
                        codes.push_back(static_cast<uint8_t>((r >> 8) % 0xC0));
                    }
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

}  // namespace rletest
