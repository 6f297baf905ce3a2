/*
 * Post queues a task and starts a thread on Loop when too few are idle; Loop takes tasks from the
 * front until stopping_ is set and the queue is empty. mutex_ guards the queue, the idle count and
 * the flag, while the tasks themselves run outside it, so that they can overlap.
 */
#include "host/encode/band_workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace pcxhost {

BandWorkers::BandWorkers(unsigned most) : most_(std::max(1u, most)) {}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    // Joins the threads, so the lock must be free by now: Loop needs it to drain the queue.
    threads_.clear();
}

void BandWorkers::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // A notified thread counts as idle until it has the lock, but its task still counts as
        // queued: with 1 idle and 2 queued, another thread starts.
        if (idle_ < tasks_.size() && threads_.size() < most_) {
            try {
                threads_.emplace_back([this] { Loop(); });
            } catch (const std::system_error&) {
                // No thread to be had: the ones there take the task in their turn.
                if (threads_.empty()) {
                    tasks_.pop_back();
                    throw;
                }
            }
        }
    }
    ready_.notify_one();
}

void BandWorkers::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace pcxhost
