// How a run shares out its threads and its memory: the inputs converted at once, the threads
// that work on the bands of each one's pages (PNG's compression, netpbm's samples), and what
// each reads from disk at a time. The threads go to inputs first (an input's decoding runs on
// one thread, its bands' work on several), then to bands; the read-ahead buffers share one
// budget, so that converting on more cores does not add a full buffer for every input at work.
#pragma once

#include <cstddef>

#include "host/kit/posix_block_file.h"

namespace pcxhost {

// What the read-ahead buffers of the inputs converted at once may hold in all: on 64 inputs of
// 1 MB at fifteen at once, 1 MiB buffers held 15 MiB; 4 MiB in all kept the conversion as fast.
inline constexpr std::size_t kRunReadAhead = 4u << 20;
// The least an input reads at a time, however many are converted at once.
inline constexpr std::size_t kLeastReadAhead = 128u << 10;

struct RunPlan {
    unsigned inputsAtOnce = 1;
    unsigned bandThreads = 1;                                   // of each input's pages
    std::size_t readAhead = PosixBlockFile::kDefaultReadAhead;  // of each input
};

// The plan for `threads` threads (at least one) over `inputs` inputs; `inOrder`: the inputs'
// pages go out in their order (to standard output, or into one document), one input at a time.
RunPlan PlanRun(unsigned threads, std::size_t inputs, bool inOrder);

}  // namespace pcxhost
