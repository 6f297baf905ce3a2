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

// The cost of a filter over row bytes [from, to), at or past the left edge: the sum of the
// filtered bytes taken as signed, small where the prediction was good.
template <typename Predict>
uint32_t CostOf(const uint8_t* row, std::size_t from, std::size_t to, Predict predict) {
    uint32_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += uint8_t(std::abs(int8_t(row[i] - predict(i))));
    return sum;
}

struct Costs {
    uint64_t up = 0, average = 0, paeth = 0;
};

// Up's cost over [from, to), and with `all` Average's and Paeth's too, from at or past the left
// edge.
void AddCosts(const uint8_t* row, const uint8_t* above, std::size_t from, std::size_t to,
              std::size_t left, bool all, Costs& costs) {
    if (!all) {
        costs.up += CostOf(row, from, to, [&](std::size_t i) { return above[i]; });
        return;
    }
    costs.average +=
        CostOf(row, from, to, [&](std::size_t i) { return (row[i - left] + above[i]) >> 1; });
    costs.paeth += CostOf(row, from, to, [&](std::size_t i) {
        return PaethPredictor(row[i - left], above[i], above[i - left]);
    });
}

// Rows of kSampledRows bytes or more are judged by a sample: kSampled bytes of every kSampleStride,
// a sixteenth of the row, spread over all of it. Photo-like rows vary little along a row: on the
// pages of bench/compare-peers the files stayed within 0.1% of those judged by every byte, and
// within 0.002% of those judged by a quarter of each row, which took a fifth of a photo-like
// page's time on one thread.
constexpr std::size_t kSampled = 64;
constexpr std::size_t kSampleStride = 1024;
// Shorter rows are judged by every byte.
constexpr std::size_t kSampledRows = 512;

}  // namespace

void FilterRowAdaptive(const uint8_t* row, const uint8_t* above, std::size_t bytes, int pixelBytes,
                       uint8_t* out) {
    if (above == nullptr) return FilterRow(PngFilter::Sub, row, above, bytes, pixelBytes, out);
    const auto left = static_cast<std::size_t>(pixelBytes);
    Costs costs;
    // The left edge, where Average and Paeth predict from the byte above alone, is left out. A
    // row the same as the one above (most of a flat page) is stored as Up without trying more.
    for (bool all : {false, true}) {
        if (bytes < kSampledRows) {
            AddCosts(row, above, std::min(left, bytes), bytes, left, all, costs);
        } else {
            for (std::size_t at = left; at < bytes; at += kSampleStride)
                AddCosts(row, above, at, std::min(bytes, at + kSampled), left, all, costs);
        }
        if (costs.up == 0) return FilterRow(PngFilter::Up, row, above, bytes, pixelBytes, out);
    }
    PngFilter best = PngFilter::Up;
    uint64_t lowest = costs.up;
    if (costs.average < lowest) best = PngFilter::Average, lowest = costs.average;
    if (costs.paeth < lowest) best = PngFilter::Paeth;
    FilterRow(best, row, above, bytes, pixelBytes, out);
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
