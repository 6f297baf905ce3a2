// How PNG pages are compressed: the level and the threads that deflate bands of a page at once
// (the netpbm writer takes the same threads for the samples of its bands).
#pragma once

#include <cstddef>

namespace pcxhost {

class BandWorkers;

// The PNG compression level, from 0 (stored) to 9 (smallest): 1 to 3 are ISA-L igzip's fast
// levels (4-bit pages by zlib's level 6), 4 to 9 zlib's, slow; at every level each band may be
// coded instead by igzip looking back two bytes or zlib's run-length coder, at the fast levels
// by zlib's levels 2 or 6 (BandDeflater). On the
// large images of bench/compare-peers, level 1 wrote PNG 6 to 40 times faster than the fastest
// other tool, files no larger than 1.06 times the smallest any of them wrote (those took 2.6 to 30
// s).
constexpr int kDefaultPngLevel = 1;

// Documents (PDF's Flate streams, TIFF's strips) are kept rather than looked at once: they take
// zlib's level 7 by default. On the 20-page 8-bit benchmark DCX, with each band primed by the
// one before, its PDF is 21.04 MB against 21.36 at level 6 (and ImageMagick's 21.14) for 1.45
// times level 6's processor time, still several times faster than the other tools.
constexpr int kDefaultDocumentLevel = 7;

struct PngSettings {
    int level = kDefaultPngLevel;
    unsigned threads = 1;  // bands of one page compressed (or made into netpbm samples) at once
    // Rows are deflated in bands of about this many bytes (at least one row): large enough
    // for the compressor's window to fill, small enough that the bands held stay small (with
    // a band, its filtered rows and both coders' output held for each thread, 256 KiB bands
    // took a 15-thread conversion to 34 MB; 128 KiB ones keep it near 25 MB, files 0.1%
    // larger).
    std::size_t bandBytes = 128 * 1024;
    // Whether each band of grey and RGB rows, as of palette rows, is also tried unfiltered on
    // its first rows, and stored so when that codes smaller. PNG's filters predict a sample
    // from its neighbours, which misleads on noisy pages: on the 8-bit pages of the benchmark
    // DCX they cost 30% against no filter, while on netpbm's photo-like page they save 40%.
    // Documents take it.
    bool tryUnfiltered = false;
    // The threads that compress the bands when `threads` is more than one, shared by the
    // pages of a run and outliving their writers; null: each page starts threads of its own.
    BandWorkers* workers = nullptr;
    // Whether the image data are handed to the disk as they are written: for a file that is
    // synced once complete, whose sync then waits for its last pages only. Without the sync
    // the hand-over only costs the system's time.
    bool startWriteback = false;
};

}  // namespace pcxhost
