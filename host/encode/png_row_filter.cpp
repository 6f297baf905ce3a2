#include "host/encode/png_row_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pcxhost {
namespace {

// Written as plain loops over independent bytes (each prediction reads the unfiltered row
// only), so that the compiler turns them into vector code.

void Sub(const uint8_t* row, std::size_t bytes, std::size_t left, uint8_t* out) {
    std::memcpy(out, row, std::min(left, bytes));
    for (std::size_t i = left; i < bytes; ++i) out[i] = uint8_t(row[i] - row[i - left]);
}

void Up(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = uint8_t(row[i] - above[i]);
}

inline uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);          // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);          // |p - b|
    const int pc = std::abs(a + b - c - c);  // |p - c|
    const int ab = pa <= pb ? a : b;
    const int abPaeth = pa <= pb ? pa : pb;
    return uint8_t(abPaeth <= pc ? ab : c);
}

void Paeth(const uint8_t* row, const uint8_t* above, std::size_t bytes, std::size_t left,
           uint8_t* out) {
    // On the left edge the left and upper-left bytes are zero: the prediction is the byte above.
    const std::size_t edge = std::min(left, bytes);
    for (std::size_t i = 0; i < edge; ++i) out[i] = uint8_t(row[i] - above[i]);
    for (std::size_t i = left; i < bytes; ++i)
        out[i] = uint8_t(row[i] - PaethPredictor(row[i - left], above[i], above[i - left]));
}

void Average(const uint8_t* row, const uint8_t* above, std::size_t bytes, std::size_t left,
             uint8_t* out) {
    const std::size_t edge = std::min(left, bytes);
    for (std::size_t i = 0; i < edge; ++i) out[i] = uint8_t(row[i] - (above[i] >> 1));
    for (std::size_t i = left; i < bytes; ++i)
        out[i] = uint8_t(row[i] - ((row[i - left] + above[i]) >> 1));
}

// Average over the row of zeros above the first row: half the byte on the left.
void AverageOfFirstRow(const uint8_t* row, std::size_t bytes, std::size_t left, uint8_t* out) {
    std::memcpy(out, row, std::min(left, bytes));
    for (std::size_t i = left; i < bytes; ++i) out[i] = uint8_t(row[i] - (row[i - left] >> 1));
}

// The sum of the filtered bytes taken as signed: small where the prediction was good.
uint64_t Cost(const uint8_t* filtered, std::size_t bytes) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += uint8_t(std::abs(int8_t(filtered[i])));
    return sum;
}

}  // namespace

void FilterRowAdaptive(const uint8_t* row, const uint8_t* above, std::size_t bytes, int pixelBytes,
                       uint8_t* out, std::vector<uint8_t>& scratch) {
    if (above == nullptr) return FilterRow(PngFilter::Sub, row, above, bytes, pixelBytes, out);
    scratch.resize(1 + bytes);
    uint64_t best = UINT64_MAX;
    for (PngFilter filter : {PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        uint8_t* into = best == UINT64_MAX ? out : scratch.data();
        FilterRow(filter, row, above, bytes, pixelBytes, into);
        const uint64_t cost = Cost(into + 1, bytes);
        if (cost < best) {
            if (into != out) std::memcpy(out, into, 1 + bytes);
            best = cost;
        }
    }
}

void FilterRow(PngFilter filter, const uint8_t* row, const uint8_t* above, std::size_t bytes,
               int pixelBytes, uint8_t* out) {
    const auto left = static_cast<std::size_t>(pixelBytes);
    // With no row above (zeros, for PNG), Up is None and Paeth is Sub.
    if (above == nullptr && filter == PngFilter::Up) filter = PngFilter::None;
    if (above == nullptr && filter == PngFilter::Paeth) filter = PngFilter::Sub;
    *out++ = static_cast<uint8_t>(filter);
    switch (filter) {
        case PngFilter::None:
            std::memcpy(out, row, bytes);
            return;
        case PngFilter::Sub:
            Sub(row, bytes, left, out);
            return;
        case PngFilter::Up:
            Up(row, above, bytes, out);
            return;
        case PngFilter::Average:
            if (above == nullptr)
                AverageOfFirstRow(row, bytes, left, out);
            else
                Average(row, above, bytes, left, out);
            return;
        case PngFilter::Paeth:
            Paeth(row, above, bytes, left, out);
            return;
    }
}

}  // namespace pcxhost
