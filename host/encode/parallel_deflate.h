// One zlib stream compressed in bands on several threads, as pigz does: the caller fills a
// band, hands it over and fills the next while workers prepare (filter) and deflate the bands
// handed over, each looking back into the last 32 KiB of the band before once that one is
// prepared; finished bands are written in their order by the worker that finds the oldest
// done, the first behind the zlib header, and the Adler-32 of the whole, combined from the
// bands' own, follows the last. The caller's thread only fills bands: in pcxconvert it also
// decodes them, and was what held the wall time of the pages of bench/compare-peers, writing
// the file a fifth to a third of its time. At most a fixed number of bands is held at once,
// so memory does not grow with the image.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/encode/band_deflate.h"
#include "host/encode/band_workers.h"

namespace pcxhost {

class ParallelDeflate {
  public:
    // The last prepared bytes of a band (up to kHistoryBytes), which the next band's deflate
    // looks back into. Held apart from its band, which may be written and reused first.
    struct Tail {
        std::vector<uint8_t> bytes;
        // The bytes are final (empty when the band failed). Each tail is waited for on its
        // own, so that its publication wakes the one worker waiting for it: with one condition
        // for all, woken all at once, the workers of the flat 8-bit page of
        // bench/compare-peers waited 105 ms in all for tails, 30 ms so.
        std::atomic<bool> ready{false};
    };
    struct Band {
        uint64_t sequence = 0;          // 0 for the stream's first band
        std::vector<uint8_t> input;     // what the caller put in
        std::vector<uint8_t> prepared;  // room for Prepare
        std::vector<uint8_t> output;    // the band's part of the stream
        uint32_t adler = 1;             // of the prepared bytes
        uint64_t length = 0;            // of the prepared bytes
        bool last = false;
        bool done = false;
        std::exception_ptr failure;
        std::shared_ptr<Tail> tail;    // this band's, filled once prepared
        std::shared_ptr<Tail> before;  // the band before's, null for the first
    };
    // On a worker: the bytes of `band` to compress, made from its input (in band.prepared, or
    // the input itself).
    using Prepare = std::function<std::span<const uint8_t>(Band& band)>;
    // The next piece of the stream, in its order, on one thread at a time: the caller's with
    // one thread, else a worker's; never after Finish has returned. What it throws fails the
    // stream.
    using Sink = std::function<void(std::span<const uint8_t> piece)>;

    // `level` as BandDeflater::ForLevel takes it; `threads` 1 works on the caller's thread.
    // With more, the bands are compressed by `workers` (shared with other streams, which
    // outlives this object), or by threads of this object's own when that is null.
    ParallelDeflate(int level, unsigned threads, BandWorkers* workers, Prepare prepare, Sink sink);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The band being filled: its input is the caller's to write, empty at first. None once
    // the last band is handed over.
    Band& open() { return *open_; }
    // Hands the open band over and opens the next one; `last` ends the stream, after which
    // Finish writes what is left. Rethrows a failure of an earlier band or of the sink.
    void Submit(bool last);
    // Waits for every band handed over to be written. Rethrows a band's failure.
    void Finish();

  private:
    void Work(Band& band);
    std::span<const uint8_t> HistoryOf(const Band& band);
    // A worker's task, one for each band handed over: works the oldest band not begun, then
    // writes the oldest bands done unless another worker is writing them.
    void RunTask();
    void WriteDone();
    // The band's part of the stream, framed, to the sink.
    void Deliver(Band& band);
    void RethrowFailure();  // under the mutex
    std::unique_ptr<Band> FreshBand();

    const int level_;
    const unsigned threads_;
    const std::size_t maxBands_;
    Prepare prepare_;
    Sink sink_;
    std::unique_ptr<BandWorkers> ownWorkers_;  // when none are shared
    BandWorkers* workers_ = nullptr;           // null for a single thread
    std::unique_ptr<Band> open_;
    std::shared_ptr<Tail> lastTail_;  // of the band opened last
    uint64_t nextSequence_ = 0;
    uint32_t adler_ = 1;  // of the bands written, by the thread writing
    bool ended_ = false;

    std::mutex mutex_;
    std::condition_variable written_;  // a band was written, a task ended, or a failure came
    std::deque<std::unique_ptr<Band>> handedOver_;  // in stream order, written from the front
    std::deque<Band*> toDo_;
    std::vector<std::unique_ptr<Band>> spare_;
    std::size_t tasks_ = 0;  // posted and not ended
    bool writing_ = false;   // a worker is writing bands
    bool ending_ = false;    // the last band is handed over
    std::exception_ptr failure_;
};

// `data` as one whole zlib stream, compressed on the caller's thread at `level` (as
// BandDeflater::ForLevel takes it): for pieces that are streams of their own, as TIFF's strips.
std::vector<uint8_t> ZlibStream(int level, std::span<const uint8_t> data);

}  // namespace pcxhost
