// Deflate of one band of a zlib stream: a run of raw deflate blocks that ends on a byte
// boundary (an empty stored block, the sync point), or ends the stream for the last band.
// Bands compressed apart, one after another, form one valid stream. Each may look back into
// the stream's bytes just before it (its history, as pigz primes each block with the last
// 32 KiB of the one before), which the decoder holds when it reaches the band: so any band
// can be compressed on any thread in any order once the bytes before it are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pcxhost {

class BandDeflater {
  public:
    // The compressor of a PNG level: 0 stores; 1 to 3 are ISA-L's igzip levels (its fastest
    // coders), 4 to 9 zlib's levels; at each of them a band may be coded instead by igzip
    // looking back two bytes or by zlib's run-length coder, and at 1 to 3 by zlib's levels 2
    // or 6, chosen by a trial on the band's first bytes. One object compresses one band at a time;
    // several objects work at once.
    static std::unique_ptr<BandDeflater> ForLevel(int level);
    // The fastest level's coders less zlib's strings coder: for trials that choose between
    // ways of preparing a band by their deflated sizes.
    static std::unique_ptr<BandDeflater> ForTrials();

    virtual ~BandDeflater() = default;

    // Replaces `out` with the deflate blocks of `band`, whose matches may reach back into
    // `history`: the stream's bytes just before the band, up to kHistoryBytes of them (empty
    // at the stream's start). Throws std::bad_alloc, or WriteError when the compressor fails.
    virtual void Compress(std::span<const uint8_t> band, std::span<const uint8_t> history,
                          bool last, std::vector<uint8_t>& out) = 0;
};

// Deflate's window: the most history a band can use.
constexpr std::size_t kHistoryBytes = 32 * 1024;

// The Adler-32 of `data` continued from `adler` (1 for none yet).
uint32_t Adler32(uint32_t adler, std::span<const uint8_t> data);
// The Adler-32 of two pieces one after the other, from theirs and the second's length.
uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength);

}  // namespace pcxhost
