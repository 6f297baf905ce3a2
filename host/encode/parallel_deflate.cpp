#include "host/encode/parallel_deflate.h"

#include <algorithm>
#include <utility>

#include "host/encode/png_chunks.h"

namespace pcxhost {
namespace {

// zlib's header: deflate with a 32 KiB window, no preset dictionary, "fastest" level hint
// (the check bits make the pair a multiple of 31).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

}  // namespace

ParallelDeflate::ParallelDeflate(int level, unsigned threads, Prepare prepare, Sink sink)
    : level_(level),
      threads_(std::max(1u, threads)),
      // Every worker busy with one band while the caller fills one and the oldest waits for
      // its turn to be written.
      maxBands_(threads_ + 2),
      prepare_(std::move(prepare)),
      sink_(std::move(sink)) {
    open_ = FreshBand();
    if (threads_ == 1) ownDeflater_ = BandDeflater::ForLevel(level_);
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
}

std::unique_ptr<ParallelDeflate::Band> ParallelDeflate::FreshBand() {
    std::unique_ptr<Band> band;
    if (!spare_.empty()) {
        band = std::move(spare_.back());
        spare_.pop_back();
    } else {
        band = std::make_unique<Band>();
    }
    band->sequence = nextSequence_++;
    band->before = std::move(lastTail_);
    band->tail = std::make_shared<Tail>();
    lastTail_ = band->tail;
    band->input.clear();
    band->last = band->done = false;
    band->failure = nullptr;
    return band;
}

void ParallelDeflate::Work(BandDeflater& deflater, Band& band) {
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
        deflater.Compress(bytes, HistoryOf(band), band.last, band.output);
    } catch (...) {
        band.failure = std::current_exception();
    }
}

void ParallelDeflate::Publish(Tail& tail) {
    {
        std::lock_guard lock(mutex_);
        tail.ready = true;
    }
    tailReady_.notify_all();
}

// The band before is taken by a worker before this one (bands are taken in order), and
// publishes its tail whatever happens to it, so the wait ends.
std::span<const uint8_t> ParallelDeflate::HistoryOf(const Band& band) {
    if (!band.before) return {};
    std::unique_lock lock(mutex_);
    tailReady_.wait(lock, [&] { return band.before->ready; });
    return band.before->bytes;
}

void ParallelDeflate::WorkerLoop() {
    std::unique_ptr<BandDeflater> deflater;
    for (;;) {
        Band* band;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !toDo_.empty(); });
            if (stopping_) return;
            band = toDo_.front();
            toDo_.pop_front();
        }
        try {
            if (!deflater) deflater = BandDeflater::ForLevel(level_);
            Work(*deflater, *band);
        } catch (...) {
            band->failure = std::current_exception();
            Publish(*band->tail);
        }
        {
            std::lock_guard lock(mutex_);
            band->done = true;
        }
        bandDone_.notify_all();
    }
}

void ParallelDeflate::Submit(bool last) {
    if (ended_) return;
    open_->last = last;
    ended_ = last;
    if (threads_ == 1) {
        Work(*ownDeflater_, *open_);
        open_->done = true;
        handedOver_.push_back(std::move(open_));
        WriteOldest();
    } else {
        // A worker for each band handed over, up to the number of threads.
        if (workers_.size() < threads_) workers_.emplace_back([this] { WorkerLoop(); });
        {
            std::lock_guard lock(mutex_);
            toDo_.push_back(open_.get());
            handedOver_.push_back(std::move(open_));
        }
        workReady_.notify_one();
        while (handedOver_.size() + 1 >= maxBands_) WriteOldest();
    }
    open_ = FreshBand();
}

void ParallelDeflate::WriteOldest() {
    Band* oldest = handedOver_.front().get();
    {
        std::unique_lock lock(mutex_);
        bandDone_.wait(lock, [&] { return oldest->done; });
    }
    std::unique_ptr<Band> band = std::move(handedOver_.front());
    handedOver_.pop_front();
    if (band->failure) {
        std::exception_ptr failure = band->failure;
        spare_.push_back(std::move(band));
        std::rethrow_exception(failure);
    }
    adler_ = band->sequence == 0 ? band->adler : CombineAdler32(adler_, band->adler, band->length);
    std::vector<uint8_t>& out = band->output;
    if (band->sequence == 0)
        out.insert(out.begin(), std::begin(kZlibHeader), std::end(kZlibHeader));
    if (band->last) {
        uint8_t trailer[4];
        PutBigEndian32(trailer, adler_);
        out.insert(out.end(), std::begin(trailer), std::end(trailer));
    }
    sink_(out);
    spare_.push_back(std::move(band));
}

void ParallelDeflate::Finish() {
    if (!ended_) Submit(true);
    while (!handedOver_.empty()) WriteOldest();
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
