// The AVX2 helpers that the library's AVX2 kernels and the host kit's (palette expansion) share:
// whole-vector loads and stores, a table in both lanes, and the interleaving of three channels
// into pixels of three bytes. Internal linkage, each function carrying the target attribute, so
// that a file compiled for the baseline target can include it (see kernels_avx2.cpp).
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#define PCX_AVX2 gnu::target("avx2")

namespace {

[[PCX_AVX2]] inline __m256i LoadVector(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[PCX_AVX2]] inline void StoreVector(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// A 16-byte table, the same in both lanes.
[[PCX_AVX2]] inline __m256i BothLanes(const std::array<uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Chunk c of 16 bytes of 16 interleaved pixels takes, for channel ch, the bytes that mask
// kInterleave[c][ch] picks (0x80 picks none).
using InterleaveMasks = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks masks{};
    for (int c = 0; c < 3; ++c)
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 16; ++i) {
                const int n = 16 * c + i;
                masks[c][ch][i] = static_cast<uint8_t>(n % 3 == ch ? n / 3 : 0x80);
            }
    return masks;
}

constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// Stores the 32 pixels whose channels r, g and b hold, in order, as 96 bytes R, G, B a pixel.
[[PCX_AVX2]] inline void StoreInterleaved(uint8_t* out, __m256i r, __m256i g, __m256i b) {
    __m256i chunks[3];  // chunk c of each lane's 16 pixels
    for (int c = 0; c < 3; ++c)
        chunks[c] =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, BothLanes(kInterleave[c][0])),
                                            _mm256_shuffle_epi8(g, BothLanes(kInterleave[c][1]))),
                            _mm256_shuffle_epi8(b, BothLanes(kInterleave[c][2])));
    StoreVector(out, _mm256_permute2x128_si256(chunks[0], chunks[1], 0x20));
    StoreVector(out + 32, _mm256_permute2x128_si256(chunks[2], chunks[0], 0x30));
    StoreVector(out + 64, _mm256_permute2x128_si256(chunks[1], chunks[2], 0x31));
}

}  // namespace
