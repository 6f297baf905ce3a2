// Threads that compress the bands of PNG pages (ParallelDeflate), kept from one page to the
// next: a page of a multi-page file does not pay for starting its threads, stopping them and
// setting up each thread's coders again. Tasks run in the order they were posted.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pcxhost {

class BandWorkers {
  public:
    // Threads are started as tasks come, up to `most` (at least one).
    explicit BandWorkers(unsigned most);
    // Runs the tasks still waiting, then stops the threads.
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    unsigned most() const { return most_; }
    // Queues `task`, which must not throw, behind the others; starts a thread when none is
    // free for it.
    void Post(std::function<void()> task);

  private:
    void Loop();

    const unsigned most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;  // threads waiting for a task
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace pcxhost
