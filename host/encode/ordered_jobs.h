// Work done on several threads and handed back in order: each job's work runs on a worker,
// and its delivery, with the work's bytes, on the caller's thread in the order the jobs were
// given. At most a fixed number of jobs, and of their input bytes, are held at once, so memory
// stays bounded however many jobs come. A document writer codes pages (Group 4) or strips
// (Deflate) this way while the pages' rows are still being read, and the netpbm writer makes the
// samples of bands of rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pcxhost {

// What the jobs of several OrderedJobs at work at once (the documents of several inputs
// converted at once) may hold in all: their input bytes, from Submit to delivery. Each of
// them may always take one job, however large, so that none waits for another to deliver.
class HeldBytes {
  public:
    explicit HeldBytes(std::size_t most) : most_(most) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // What the jobs given and not yet delivered hold now.
    std::size_t held() const { return held_.load(); }

  private:
    friend class OrderedJobs;
    // Takes `bytes` when they fit (or when `always`); answers whether it took them.
    bool Take(std::size_t bytes, bool always);
    void Give(std::size_t bytes) { held_.fetch_sub(bytes); }

    const std::size_t most_;
    std::atomic<std::size_t> held_{0};
};

// What the jobs of all the writers at work at once may hold in all: the pages and strips that
// documents hold for coding, the bands that netpbm pages hold for their samples, in all the
// inputs a run converts at once.
inline constexpr std::size_t kMostHeldBytes = 32u << 20;
HeldBytes& WritersHeldBytes();

class OrderedJobs {
  public:
    using Work = std::function<std::vector<uint8_t>()>;
    using Delivery = std::function<void(std::vector<uint8_t>& bytes)>;

    // `threads` 1 (or 0) does each job's work on the caller's thread as it is given; more are
    // started one at a time, when a job is given while every one started is busy, so that light
    // work (small pages) starts few. `heldBytes`: what the jobs waiting or at work may hold in all
    // (at least one job is always taken).
    OrderedJobs(unsigned threads, std::size_t heldBytes);
    // The same, the jobs' bytes counted in `shared` with those of the others that share it.
    OrderedJobs(unsigned threads, HeldBytes& shared);
    ~OrderedJobs();
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // Gives a job whose work holds `bytes` of input; `work` may be empty, for a delivery only
    // (its bytes are then empty). Delivers the jobs done before it, and waits while too many
    // are held. Rethrows the failure of a job's work or delivery.
    void Submit(Work work, Delivery delivery, std::size_t bytes = 0);
    // Waits for every job given and delivers them. Rethrows a failure.
    void Finish();

  private:
    struct Job {
        Work work;
        Delivery delivery;
        std::size_t bytes = 0;
        std::vector<uint8_t> result;
        std::exception_ptr failure;
        bool done = false;
    };
    void WorkerLoop();
    // Delivers the oldest jobs that are done; with `wait`, waits for the oldest first.
    void DeliverDone(bool wait);

    const unsigned threads_;
    std::unique_ptr<HeldBytes> ownBudget_;  // when none is shared
    HeldBytes& budget_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in order, delivered from the front
    std::deque<Job*> toDo_;
    unsigned idle_ = 0;  // workers waiting for a job
    bool stopping_ = false;
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace pcxhost
