#include "host/encode/parallel_deflate.h"

#include <algorithm>
#include <utility>

#include "host/encode/png_chunks.h"

namespace pcxhost {
namespace {

// zlib's header: deflate with a 32 KiB window, no preset dictionary, "fastest" level hint
// (the check bits make the pair a multiple of 31).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// The deflater of `level` on this thread, kept for its next band: a coder's set-up (its
// tables and window, about a megabyte) is not paid again for every band and page.
BandDeflater& DeflaterFor(int level) {
    thread_local std::unique_ptr<BandDeflater> deflater;
    thread_local int deflaterLevel = -1;
    if (deflaterLevel != level) {
        deflaterLevel = -1;
        deflater.reset();
        deflater = BandDeflater::ForLevel(level);
        deflaterLevel = level;
    }
    return *deflater;
}

void Publish(ParallelDeflate::Tail& tail) {
    tail.ready.store(true, std::memory_order_release);
    tail.ready.notify_all();
}

}  // namespace

ParallelDeflate::ParallelDeflate(int level, unsigned threads, BandWorkers* workers, Prepare prepare,
                                 Sink sink)
    : level_(level),
      threads_(std::max(1u, threads)),
      // Every worker busy with one band while the caller fills one and the oldest is written.
      maxBands_(threads_ + 2),
      prepare_(std::move(prepare)),
      sink_(std::move(sink)) {
    if (threads_ > 1) {
        if (workers == nullptr) ownWorkers_ = std::make_unique<BandWorkers>(threads_);
        workers_ = workers ? workers : ownWorkers_.get();
    }
    open_ = FreshBand();
}

// The bands not begun are left; those at work are finished, since the tasks refer to this
// object.
ParallelDeflate::~ParallelDeflate() {
    std::unique_lock lock(mutex_);
    toDo_.clear();
    written_.wait(lock, [&] { return tasks_ == 0; });
}

std::unique_ptr<ParallelDeflate::Band> ParallelDeflate::FreshBand() {
    std::unique_ptr<Band> band;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            band = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!band) band = std::make_unique<Band>();
    band->sequence = nextSequence_++;
    band->before = std::move(lastTail_);
    band->tail = std::make_shared<Tail>();
    // Taken here rather than by the worker that fills it (as the band's prepared bytes, by
    // PngRowCoder): memory that a worker takes and another thread frees stays in that worker's
    // own heap (glibc's arena), and the workers live across pages.
    band->tail->bytes.reserve(kHistoryBytes);
    lastTail_ = band->tail;
    band->input.clear();
    band->last = band->done = false;
    band->failure = nullptr;
    return band;
}

void ParallelDeflate::Work(Band& band) {
    std::span<const uint8_t> bytes;
    try {
        bytes = prepare_(band);
        band.adler = Adler32(1, bytes);
        band.length = bytes.size();
        band.tail->bytes.assign(bytes.end() - std::min(bytes.size(), kHistoryBytes), bytes.end());
    } catch (...) {
        band.failure = std::current_exception();
    }
    Publish(*band.tail);
    if (band.failure) return;
    try {
        DeflaterFor(level_).Compress(bytes, HistoryOf(band), band.last, band.output);
    } catch (...) {
        band.failure = std::current_exception();
    }
}

// The band before is taken by a worker before this one (bands are taken in order), and
// publishes its tail whatever happens to it, so the wait ends.
std::span<const uint8_t> ParallelDeflate::HistoryOf(const Band& band) {
    if (!band.before) return {};
    band.before->ready.wait(false, std::memory_order_acquire);
    return band.before->bytes;
}

void ParallelDeflate::RunTask() {
    Band* band = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!toDo_.empty()) {
            band = toDo_.front();
            toDo_.pop_front();
        }
    }
    if (band) {
        Work(*band);
        std::lock_guard lock(mutex_);
        band->done = true;
    }
    WriteDone();
    // The last use of this object: once the count is down, its owner may destroy it.
    std::lock_guard lock(mutex_);
    --tasks_;
    written_.notify_all();
}

void ParallelDeflate::WriteDone() {
    std::unique_lock lock(mutex_);
    if (writing_) return;  // that worker writes this band too, once it is the oldest
    writing_ = true;
    while (!failure_ && !handedOver_.empty() && handedOver_.front()->done) {
        std::unique_ptr<Band> band = std::move(handedOver_.front());
        handedOver_.pop_front();
        lock.unlock();
        std::exception_ptr failure = band->failure;
        if (!failure) {
            try {
                Deliver(*band);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        // Once the last band is handed over, none is opened again: the memory goes.
        if (!ending_) spare_.push_back(std::move(band));
        written_.notify_all();
    }
    writing_ = false;
}

void ParallelDeflate::Deliver(Band& band) {
    adler_ = band.sequence == 0 ? band.adler : CombineAdler32(adler_, band.adler, band.length);
    std::vector<uint8_t>& out = band.output;
    if (band.sequence == 0) out.insert(out.begin(), std::begin(kZlibHeader), std::end(kZlibHeader));
    if (band.last) {
        uint8_t trailer[4];
        PutBigEndian32(trailer, adler_);
        out.insert(out.end(), std::begin(trailer), std::end(trailer));
    }
    sink_(out);
}

void ParallelDeflate::RethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
}

void ParallelDeflate::Submit(bool last) {
    if (ended_) return;
    open_->last = last;
    ended_ = last;
    if (!workers_) {
        Work(*open_);
        if (open_->failure) std::rethrow_exception(open_->failure);
        Deliver(*open_);
        // Its buffers serve the next band: new ones a band would be grown and faulted in anew.
        if (!last) spare_.push_back(std::move(open_));
    } else {
        std::unique_lock lock(mutex_);
        RethrowFailure();
        toDo_.push_back(open_.get());
        handedOver_.push_back(std::move(open_));
        ++tasks_;
        lock.unlock();
        try {
            workers_->Post([this] { RunTask(); });
        } catch (...) {
            lock.lock();
            --tasks_;
            toDo_.pop_back();
            throw;
        }
        lock.lock();
        // At most maxBands_ held: those handed over, the one being written and the next open.
        written_.wait(lock, [&] {
            return failure_ || handedOver_.size() + (writing_ ? 1 : 0) + 1 < maxBands_;
        });
        RethrowFailure();
    }
    if (last) {
        std::lock_guard lock(mutex_);
        ending_ = true;
        spare_.clear();
    } else {
        open_ = FreshBand();
    }
}

void ParallelDeflate::Finish() {
    if (!ended_) Submit(true);
    if (!workers_) return;
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return failure_ || (handedOver_.empty() && !writing_); });
    RethrowFailure();
}

std::vector<uint8_t> ZlibStream(int level, std::span<const uint8_t> data) {
    std::vector<uint8_t> blocks;
    BandDeflater::ForLevel(level)->Compress(data, {}, true, blocks);
    std::vector<uint8_t> stream(sizeof kZlibHeader + blocks.size() + 4);
    std::copy(std::begin(kZlibHeader), std::end(kZlibHeader), stream.begin());
    std::copy(blocks.begin(), blocks.end(), stream.begin() + sizeof kZlibHeader);
    PutBigEndian32(stream.data() + stream.size() - 4, Adler32(1, data));
    return stream;
}

}  // namespace pcxhost
