// The progress bar on standard error, and the one way messages reach standard error while it
// may be shown, so that a message never lands in the middle of the bar.
//
// The bar shows the share of input bytes read, rows done of the rows announced so far, pages
// and files done of all. It appears only on a terminal, and only once the work has taken more than
// half a second.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace pcxhost {

class ProgressBar {
  public:
    // `totalPages`: the pages of all inputs as far as they are known before reading, 0 when
    // they are not.
    ProgressBar(bool enabled, uint64_t totalBytes, std::size_t totalFiles, uint64_t totalPages = 0);
    // Stops the bar and clears it from the terminal.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    std::atomic<uint64_t>& bytesRead() { return bytesRead_; }
    void RowsAnnounced(int rows) { rowsAnnounced_.fetch_add(rows, std::memory_order_relaxed); }
    void RowDone() { rowsDone_.fetch_add(1, std::memory_order_relaxed); }
    void PageDone() { pagesDone_.fetch_add(1, std::memory_order_relaxed); }
    void FileDone() { filesDone_.fetch_add(1, std::memory_order_relaxed); }

    // Writes `line` and a newline to standard error, the bar cleared first.
    void Message(std::string_view line);

  private:
    void Run();
    void DrawLocked();
    void ClearLocked();

    const bool enabled_;
    const uint64_t totalBytes_;
    const std::size_t totalFiles_;
    const uint64_t totalPages_;
    std::atomic<uint64_t> bytesRead_{0};
    std::atomic<uint64_t> rowsAnnounced_{0};
    std::atomic<uint64_t> rowsDone_{0};
    std::atomic<uint64_t> pagesDone_{0};
    std::atomic<uint64_t> filesDone_{0};

    std::mutex lock_;  // standard error, and the fields below
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread drawer_;
};

}  // namespace pcxhost
