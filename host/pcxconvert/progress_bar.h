// The progress bar on standard error, and the one way messages reach standard error while it
// may be shown, so that a message never lands in the middle of the bar.
//
// The bar shows what a person waiting wants to know: the share of the input bytes read, files
// and pages done of all, the rate and the time left. It appears only on a terminal, and only
// once the work has taken more than a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pcxhost {

// What the bar shows, at one moment.
struct ProgressCounts {
    uint64_t bytesRead = 0;
    uint64_t totalBytes = 0;
    std::size_t filesDone = 0;
    std::size_t totalFiles = 0;
    uint64_t pagesDone = 0;
    uint64_t totalPages = 0;  // 0: not known
    double seconds = 0;       // since the work began
};

// The bar's line, at most `width` columns: "[####      ] 40%  files 2/5  pages 7/12
// 8.1 MB/s  3 s left".
std::string ProgressLine(const ProgressCounts& counts, int width);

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
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<uint64_t> bytesRead_{0};
    std::atomic<uint64_t> pagesDone_{0};
    std::atomic<uint64_t> filesDone_{0};

    std::mutex lock_;  // standard error, and the fields below
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread drawer_;
};

}  // namespace pcxhost
