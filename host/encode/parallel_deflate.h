// One zlib stream compressed in bands on several threads, as pigz does: the caller fills a
// band, hands it over and fills the next while workers prepare (filter) and deflate the bands
// handed over, each looking back into the last 32 KiB of the band before once that one is
// prepared; finished bands are written in their order, the first behind the zlib header, and
// the Adler-32 of the whole, combined from the bands' own, follows the last. At most a fixed
// number of bands is held at once, so memory does not grow with the image.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "host/encode/band_deflate.h"

namespace pcxhost {

class ParallelDeflate {
  public:
    // The last prepared bytes of a band (up to kHistoryBytes), which the next band's deflate
    // looks back into. Held apart from its band, which may be written and reused first.
    struct Tail {
        std::vector<uint8_t> bytes;
        bool ready = false;  // under the mutex: bytes are final (empty when the band failed)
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
    // On the caller's thread, in the stream's order: the next piece of the stream.
    using Sink = std::function<void(std::span<const uint8_t> piece)>;

    // `level` as BandDeflater::ForLevel takes it; `threads` 1 works on the caller's thread.
    ParallelDeflate(int level, unsigned threads, Prepare prepare, Sink sink);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The band being filled: its input is the caller's to write, empty at first.
    Band& open() { return *open_; }
    // Hands the open band over and opens the next one; `last` ends the stream, after which
    // Finish writes what is left. Rethrows a failure of an earlier band.
    void Submit(bool last);
    // Waits for every band handed over and writes them. Rethrows a band's failure.
    void Finish();

  private:
    void Work(BandDeflater& deflater, Band& band);
    void Publish(Tail& tail);
    std::span<const uint8_t> HistoryOf(const Band& band);
    void WorkerLoop();
    void WriteOldest();
    std::unique_ptr<Band> FreshBand();

    const int level_;
    const unsigned threads_;
    const std::size_t maxBands_;
    Prepare prepare_;
    Sink sink_;
    std::unique_ptr<BandDeflater> ownDeflater_;  // for a single thread
    std::unique_ptr<Band> open_;
    std::shared_ptr<Tail> lastTail_;  // of the band opened last
    uint64_t nextSequence_ = 0;
    uint32_t adler_ = 1;
    bool ended_ = false;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable bandDone_;
    std::condition_variable tailReady_;
    std::deque<std::unique_ptr<Band>> handedOver_;  // in stream order, written from the front
    std::deque<Band*> toDo_;
    std::vector<std::unique_ptr<Band>> spare_;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// `data` as one whole zlib stream, compressed on the caller's thread at `level` (as
// BandDeflater::ForLevel takes it): for pieces that are streams of their own, as TIFF's strips.
std::vector<uint8_t> ZlibStream(int level, std::span<const uint8_t> data);

}  // namespace pcxhost
