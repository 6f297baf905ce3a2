#include "host/encode/ordered_jobs.h"

#include <utility>

namespace pcxhost {

HeldBytes& WritersHeldBytes() {
    static HeldBytes shared(kMostHeldBytes);
    return shared;
}

bool HeldBytes::Take(std::size_t bytes, bool always) {
    std::size_t held = held_.load();
    // A failed exchange reloads held, so the limit is tested again against what other threads have
    // taken meanwhile.
    do {
        if (!always && held + bytes > most_) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

OrderedJobs::OrderedJobs(unsigned threads, std::size_t heldBytes)
    : threads_(threads), ownBudget_(std::make_unique<HeldBytes>(heldBytes)), budget_(*ownBudget_) {}

OrderedJobs::OrderedJobs(unsigned threads, HeldBytes& shared)
    : threads_(threads), budget_(shared) {}

// A worker finishes the job it has in hand before it sees stopping_; jobs not begun are dropped,
// and what is left is not delivered.
OrderedJobs::~OrderedJobs() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The jobs a failure left undelivered hold nothing of a shared budget any more.
        for (const std::unique_ptr<Job>& job : jobs_) budget_.Give(job->bytes);
    }
    workReady_.notify_all();
}

void OrderedJobs::WorkerLoop() {
    for (;;) {
        Job* job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            workReady_.wait(lock, [&] { return stopping_ || !toDo_.empty(); });
            --idle_;
            if (stopping_) return;
            job = toDo_.front();
            toDo_.pop_front();
        }
        try {
            job->result = job->work();
        } catch (...) {
            job->failure = std::current_exception();
        }
        {
            // Setting done under the mutex publishes result and failure to the caller's thread.
            // From then on DeliverDone may free the job, so the worker must not touch it again.
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        jobDone_.notify_all();
    }
}

void OrderedJobs::DeliverDone(bool wait) {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            if (jobs_.empty()) return;
            if (wait) jobDone_.wait(lock, [&] { return jobs_.front()->done; });
            if (!jobs_.front()->done) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        budget_.Give(job->bytes);
        // Only the oldest job is waited for; those behind it are delivered just as far as they are
        // already done.
        wait = false;
        if (job->failure) std::rethrow_exception(job->failure);
        job->delivery(job->result);
    }
}

void OrderedJobs::Submit(Work work, Delivery delivery, std::size_t bytes) {
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    job->delivery = std::move(delivery);
    job->bytes = bytes;
    if (threads_ <= 1 || !job->work) {
        // Done at once; delivered behind the jobs still at work.
        if (job->work) job->result = job->work();
        job->done = true;
    }
    DeliverDone(false);
    // Only this object's own jobs are waited for: with none left it takes the job whatever the
    // others hold.
    for (;;) {
        bool none;
        std::size_t given;
        {
            std::lock_guard lock(mutex_);
            none = jobs_.empty();
            given = jobs_.size();
        }
        // With 4 threads at most 10 jobs are held. The count is tested first, so bytes are taken
        // only for a job that will be queued.
        if (given < 2 * threads_ + 2 && budget_.Take(bytes, none)) break;
        DeliverDone(true);
    }
    bool startWorker;
    {
        std::lock_guard lock(mutex_);
        if (!job->done) toDo_.push_back(job.get());
        jobs_.push_back(std::move(job));
        // Jobs waiting beyond the idle workers call for one more: the first job finds 1 waiting
        // and 0 idle, so a thread starts.
        startWorker = toDo_.size() > idle_ && workers_.size() < threads_;
    }
    if (startWorker) workers_.emplace_back([this] { WorkerLoop(); });
    workReady_.notify_one();
    DeliverDone(false);
}

void OrderedJobs::Finish() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
        }
        DeliverDone(true);
    }
}

}  // namespace pcxhost
