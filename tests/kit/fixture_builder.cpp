/*
 * Builds PCX, snapshot and DCX files in memory for the tests. FromPixels and FromWords16 turn
 * pixel values, which PhotoPixels and FlatPixels can supply, into an Image whose rows hold their
 * planes one after another, uncompressed. EncodePcx puts a header before those rows and run-length
 * codes each one, EncodeSnapshot stores them as they are, and EncodeDcx joins finished pages
 * behind a table of offsets. The results are plain byte vectors that a test can then cut or patch
 * with Truncate, PutLe16 and PutLe32. Nothing is kept between calls, so equal arguments give equal
 * bytes.
 */
#include "tests/kit/fixture_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fixture {

namespace {

// The top two bits mark a run and the low six hold its length, so a run of 5 starts with 0xC5.
constexpr uint8_t kRunFlag = 0xC0;
// The largest count six bits can hold; a longer run has to be split.
constexpr int kMaxRun = 63;

void AppendLe16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The even number of bytes that holds `bits` bits.
int EvenBytes(long bits) {
    // Rounds up to whole bytes and then to an even count: 17 bits need 3 bytes and get 4.
    const long bytes = (bits + 7) / 8;
    return static_cast<int>(bytes + (bytes & 1));
}

// Writes `bits` bits of `value` into a plane row at bit position `bitPos`, most significant first.
void PutBits(Bytes& row, std::size_t planeStart, long bitPos, int bits, uint32_t value) {
    // Two bits at position 5 go to masks 0x04 and 0x02. Bits are only ever set, never cleared, so
    // the row must start at zero.
    for (int b = bits - 1; b >= 0; --b, ++bitPos) {
        if ((value >> b) & 1u)
            row[planeStart + bitPos / 8] |= static_cast<uint8_t>(0x80u >> (bitPos % 8));
    }
}

}  // namespace

Image FromPixels(int width, int height, int bitsPerPlane, int planes,
                 const std::vector<uint32_t>& pixels, int bytesPerLine) {
    Image image;
    image.bitsPerPlane = static_cast<uint8_t>(bitsPerPlane);
    image.planes = static_cast<uint16_t>(planes);
    // The maxima are inclusive, so a width of 1 is stored as 0.
    image.xMax = static_cast<uint16_t>(width - 1);
    image.yMax = static_cast<uint16_t>(height - 1);
    // Zero asks for the smallest even length. A caller's own value may be larger, to add padding,
    // but must hold the whole width, because PutBits checks no bounds.
    if (bytesPerLine == 0) bytesPerLine = EvenBytes(static_cast<long>(width) * bitsPerPlane);
    image.bytesPerLine = static_cast<int16_t>(bytesPerLine);
    // 24-bit RGB in three 8-bit planes: red (the top byte of 0xRRGGBB) goes to plane 0.
    const bool rgb = bitsPerPlane == 8 && planes == 3;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
    const uint32_t mask = bitsPerPlane >= 32 ? 0xFFFFFFFFu : (1u << bitsPerPlane) - 1;
    for (int y = 0; y < height; ++y) {
        Bytes row(static_cast<std::size_t>(planes) * bytesPerLine, 0);
        for (int x = 0; x < width; ++x) {
            // A pixel list shorter than width * height makes at() throw.
            const uint32_t pixel = pixels.at(static_cast<std::size_t>(y) * width + x);
            for (int p = 0; p < planes; ++p) {
                // For RGB, 0x112233 is shifted by 16, 8 and 0 and gives 0x11, 0x22 and 0x33.
                // Otherwise plane 0 takes the lowest bits: with four 1-bit planes, the value 10
                // puts 0, 1, 0, 1 in planes 0 to 3.
                const int shift = rgb ? 8 * (2 - p) : p * bitsPerPlane;
                const uint32_t bits = shift >= 32 ? 0 : (pixel >> shift) & mask;
                PutBits(row, static_cast<std::size_t>(p) * bytesPerLine,
                        static_cast<long>(x) * bitsPerPlane, bitsPerPlane, bits);
            }
        }
        image.rows.push_back(std::move(row));
    }
    return image;
}

Image FromWords16(int width, int height, const std::vector<uint16_t>& words, int bytesPerLine) {
    Image image;
    image.bitsPerPlane = 16;
    image.planes = 1;
    image.xMax = static_cast<uint16_t>(width - 1);
    image.yMax = static_cast<uint16_t>(height - 1);
    if (bytesPerLine == 0) bytesPerLine = EvenBytes(static_cast<long>(width) * 16);
    image.bytesPerLine = static_cast<int16_t>(bytesPerLine);
    for (int y = 0; y < height; ++y) {
        Bytes row(static_cast<std::size_t>(bytesPerLine), 0);
        for (int x = 0; x < width; ++x) {
            const uint16_t w = words.at(static_cast<std::size_t>(y) * width + x);
            row[2 * x] = static_cast<uint8_t>(w);
            row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        }
        image.rows.push_back(std::move(row));
    }
    return image;
}

Bytes PcxHeader(const Image& image) {
    // Starts at zero, so the bytes not written below, 64 and those from 70 on, stay 0.
    Bytes h(kPcxHeaderSize, 0);
    h[0] = 10;
    h[1] = image.version;
    h[2] = image.encoding;
    h[3] = image.bitsPerPlane;
    PutLe16(h, 4, image.xMin);
    PutLe16(h, 6, image.yMin);
    PutLe16(h, 8, image.xMax);
    PutLe16(h, 10, image.yMax);
    PutLe16(h, 12, static_cast<uint16_t>(image.hRes));
    PutLe16(h, 14, static_cast<uint16_t>(image.vRes));
    std::copy(image.headerPalette.begin(), image.headerPalette.end(), h.begin() + 16);
    h[65] = static_cast<uint8_t>(image.planes);
    PutLe16(h, 66, static_cast<uint16_t>(image.bytesPerLine));
    PutLe16(h, 68, image.paletteInfo);
    return h;
}

Bytes EncodeRow(const Bytes& row, int bytesPerLine, Runs runs) {
    Bytes out;
    const std::size_t n = row.size();
    // Where runs must stop: the end of the row, and for PerPlane the end of each plane.
    auto limit = [&](std::size_t i) {
        if (runs != Runs::PerPlane || bytesPerLine <= 0) return n;
        const std::size_t plane = static_cast<std::size_t>(bytesPerLine);
        // With planes of 10 bytes, i = 13 gives (1 + 1) * 10 = 20, so a run begun in the second
        // plane ends with it.
        return std::min(n, (i / plane + 1) * plane);
    };
    for (std::size_t i = 0; i < n;) {
        const uint8_t v = row[i];
        if (runs == Runs::CountOne || runs == Runs::LiteralsOnly) {
            // A byte of 0xC0 or more would be read as a run code, so even LiteralsOnly writes it
            // as a run of one, 0xC1 and then the value. CountOne does this for every byte.
            if (runs == Runs::CountOne || v >= kRunFlag) out.push_back(kRunFlag | 1);
            out.push_back(v);
            ++i;
            continue;
        }
        std::size_t length = 1;
        const std::size_t end = limit(i);
        while (i + length < end && length < kMaxRun && row[i + length] == v) ++length;
        // Seventy equal bytes become a run of 63 and a run of 7, and a lone 0xC5 becomes 0xC1
        // 0xC5. A single byte below 0xC0 stands for itself.
        if (length >= 2 || v >= kRunFlag) {
            out.push_back(static_cast<uint8_t>(kRunFlag | length));
            out.push_back(v);
        } else {
            out.push_back(v);
        }
        i += length;
    }
    return out;
}

Bytes EncodePcx(const Image& image, Runs runs) {
    Bytes file = PcxHeader(image);
    for (const Bytes& row : image.rows) {
        // Each row is coded separately, so no run crosses from one row into the next, whatever the
        // mode.
        const Bytes coded = EncodeRow(row, image.bytesPerLine, runs);
        file.insert(file.end(), coded.begin(), coded.end());
    }
    if (image.trailer) {
        file.push_back(kTrailerMarker);
        // The trailer follows its marker byte as it is, without run-length coding.
        file.insert(file.end(), image.trailer->begin(), image.trailer->end());
    }
    return file;
}

Bytes EncodeSnapshot(const Image& image) {
    Bytes file = {'S', 'S'};
    AppendLe16(file, static_cast<uint16_t>(image.width()));
    AppendLe16(file, static_cast<uint16_t>(image.height()));
    AppendLe16(file, static_cast<uint16_t>(image.bytesPerLine));
    file.push_back(image.bitsPerPlane);
    file.push_back(static_cast<uint8_t>(image.planes));
    // Ten bytes have been written so far; the rest of the header is filled with zeros, so the rows
    // start at its fixed size.
    file.resize(kSnapshotHeaderSize, 0);
    for (const Bytes& row : image.rows) file.insert(file.end(), row.begin(), row.end());
    return file;
}

Bytes EncodeDcx(const std::vector<Bytes>& pages) {
    Bytes file;
    AppendLe32(file, kDcxMagic);
    // The first page follows the magic number, one offset per page and the closing zero, four
    // bytes each: with two pages it starts at 16.
    uint32_t offset = static_cast<uint32_t>(4 * (pages.size() + 2));
    for (const Bytes& page : pages) {
        AppendLe32(file, offset);
        offset += static_cast<uint32_t>(page.size());
    }
    // The zero offset ends the table.
    AppendLe32(file, 0);
    for (const Bytes& page : pages) file.insert(file.end(), page.begin(), page.end());
    return file;
}

Bytes Truncate(const Bytes& file, std::size_t length) {
    return Bytes(file.begin(),
                 file.begin() + static_cast<std::ptrdiff_t>(std::min(length, file.size())));
}

void PutLe16(Bytes& file, std::size_t offset, uint16_t value) {
    // Writing past the end lengthens the file, with zeros in any gap.
    if (file.size() < offset + 2) file.resize(offset + 2, 0);
    file[offset] = static_cast<uint8_t>(value);
    file[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(Bytes& file, std::size_t offset, uint32_t value) {
    if (file.size() < offset + 4) file.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes FromHex(std::string_view hex) {
    Bytes out;
    // Holds the first digit of a pair, or -1 when none is waiting. Separators leave it alone, so
    // they may even split a pair.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;  // spaces and other separators
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) std::abort();  // an odd number of digits is a typo in the test
    return out;
}

std::vector<uint32_t> PhotoPixels(int width, int height, uint32_t maxValue, uint32_t seed) {
    // A gradient with a little noise: neighbours are close, runs are short.
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    // Adding 1 keeps seed 0 from giving a state of 0, which the shifts below could never leave.
    uint32_t state = seed * 2654435761u + 1;
    // Computed in 64 bits, so that a maxValue of 0xFFFFFFFF does not wrap to 0 and make the
    // divisions by span fail.
    const uint64_t span = static_cast<uint64_t>(maxValue) + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint64_t base =
                (static_cast<uint64_t>(x) * 7 + static_cast<uint64_t>(y) * 3) * span /
                (static_cast<uint64_t>(width) * 7 + static_cast<uint64_t>(height) * 3);
            const uint64_t noise = state % 5;
            // The base stays below span but the noise can carry it over, and the remainder wraps
            // it: with span 16, 14 + 3 becomes 1.
            pixels.push_back(static_cast<uint32_t>((base + noise) % span));
        }
    }
    return pixels;
}

std::vector<uint32_t> FlatPixels(int width, int height, uint32_t maxValue) {
    // Wide bands of one value: long runs.
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    const uint64_t span = static_cast<uint64_t>(maxValue) + 1;
    // The value rises by one every 8 rows and every 100 columns, so row 8, column 250 gives 1 + 2
    // = 3, wrapped to the range.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(
                static_cast<uint32_t>((static_cast<uint64_t>(y / 8) + x / 100) % span));
    return pixels;
}

}  // namespace fixture
