// The hot loops of row decoding, one set per instruction set. Each set lives in a file of its own
// (kernels_baseline.cpp, kernels_avx2.cpp, ...) and fills one Kernels record; kernel_tiers.cpp
// lists them, and ChosenKernels() gives the set that this process runs.
//
// Kernels work on plain buffers: they never see the stream or the instance record, so that a
// test can run every set on the same bytes.
//
// Reading order of this folder:
//   kernels.h               this record: the tiers, the conversions and the kernels' signatures
//   tier_choice.h           the tiers, what the processor runs, and PCXFILTER_CPU, which lowers
//                           the choice (shared with the hosts' own kernels)
//   kernel_tiers.h, .cpp    the table of every set built
//   kernel_choice.cpp       the shipped library's choice, made once per process (the tests link
//                           their own, tests/kit/chosen_kernels.cpp)
//   run_length_blocks.h     the block scanner every set's run-length decoder shares
//   flat_runs.h             flat content a code at a time, for the sets with a wide run store
//   portable_conversions.h  the plane conversions in portable C++, compiled into each set
//   kernels_baseline.cpp    the set every processor runs
//   kernels_avx2.cpp        x86-64 with AVX2
//   kernels_avx512.cpp      x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcx/kernels/tier_choice.h"

// The conversions of a row's planes into delivered pixels (pcx/row_layouts.h says which layout
// calls which).
enum class Conversion : uint8_t {
    None,
    Merge1x2To4,  // 1 bit in 2 planes, merged into 4-bit pixels
    Merge1x3To4,
    Merge1x4To4,
    Merge2x1To4,
    Merge2x2To4,
    Merge2x3To8,  // 2 bits in 3 planes, merged into 8-bit pixels
    Merge2x4To8,
    Merge4x2To8,
    Words16,      // one plane of 16-bit words expanded to three bytes a pixel
    Interleave3,  // planes 0, 1 and 2 interleaved into three bytes a pixel
    Interleave4,  // planes 0 to 3 interleaved into four bytes a pixel (RGBA)
    Count,
};

constexpr std::size_t kConversionCount = static_cast<std::size_t>(Conversion::Count);

// Converts the first `width` pixels of the planes into out. Reads only the plane bytes that the
// layout's pixels occupy, and writes exactly the layout's output bytes for `width` pixels.
using ConvertRow = void (*)(const uint8_t* const* planes, uint32_t width, uint8_t* out);

// Decodes PCX run-length codes from codes[0, size) into row[*at, total) in bulk and advances *at.
// Returns the number of code bytes consumed, always a whole number of steps (a run's code and
// its value are consumed together). It may stop anywhere short of the row's end or of the codes'
// end, and leaves the rest to the exact one-step-at-a-time decoder (pcx/run_length.cpp). It
// reads only codes[0, size) and writes only row[*at, total).
using DecodeRuns = std::size_t (*)(const uint8_t* codes, std::size_t size, uint8_t* row,
                                   uint32_t total, uint32_t* at);

struct Kernels {
    DecodeRuns decodeRuns;
    ConvertRow convert[kConversionCount];  // indexed by Conversion; None has no kernel

    ConvertRow Converter(Conversion c) const { return convert[static_cast<std::size_t>(c)]; }
};

// The set this process runs: in the shipped library the widest that the processor supports and
// PCXFILTER_CPU allows, chosen once (kernel_choice.cpp); in the test build the one a test chose.
const Kernels& ChosenKernels();
