// Expansion of a row of 8-bit or 4-bit indices into RGB through a table of colours, the hot
// loops of palette and grey pages written as RGB. Besides the portable loop (eight pixels as
// three 8-byte words, a run of equal indices as the same words again), paths chosen at run time:
// with AVX-512 VBMI, byte permutes, 64 pixels at a time; with AVX2, 4-bit indices by one byte
// shuffle a channel, 32 pixels at a time. Measured slower than the portable loop on the processors
// here (Zen 5), and not kept: gathers of 8 or 16 colour words (AVX2, AVX-512), and for 8-bit
// indices AVX2's byte shuffles over the palette's sixteen 16-colour parts (1.3 against 1.8
// Gpixel/s: 16 selections and 48 shuffles for 32 pixels cost more than 32 loads and stores). 8-bit
// indices on the AVX2 path take the portable loop.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pcxhost {

// Colour i as the bytes red, green, blue and a fourth that the expansion never stores.
using ColourWords = std::array<uint32_t, 256>;

enum class ExpansionPath { Portable, Avx2, Avx512 };

// The paths this processor can run, the portable one first.
std::vector<ExpansionPath> AvailableExpansionPaths();
// The fastest of them that the process's tier allows (host/kit/process_tier.h).
ExpansionPath FastestExpansionPath();

// Writes 3 * `width` bytes at `out`, nothing past them.
void ExpandIndices(const uint8_t* indices, int width, const ColourWords& colours, uint8_t* out,
                   ExpansionPath path = FastestExpansionPath());

// The same for 4-bit indices, two a byte, the left pixel in the top bits.
void ExpandNibbles(const uint8_t* row, int width, const ColourWords& colours, uint8_t* out,
                   ExpansionPath path = FastestExpansionPath());

}  // namespace pcxhost
