#include "host/pcxconvert/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace pcxhost {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuietStart = 500ms;  // short work shows no bar at all
constexpr auto kRedrawEvery = 100ms;

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, uint64_t totalBytes, std::size_t totalFiles,
                         uint64_t totalPages)
    : enabled_(enabled), totalBytes_(totalBytes), totalFiles_(totalFiles), totalPages_(totalPages) {
    if (enabled_) drawer_ = std::thread(&ProgressBar::Run, this);
}

ProgressBar::~ProgressBar() {
    if (!enabled_) return;
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    std::lock_guard hold(lock_);
    ClearLocked();
}

void ProgressBar::Message(std::string_view line) {
    std::lock_guard hold(lock_);
    ClearLocked();
    std::string text(line);
    text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressBar::Run() {
    std::unique_lock hold(lock_);
    if (wake_.wait_for(hold, kQuietStart, [&] { return stopping_; })) return;
    while (!stopping_) {
        DrawLocked();
        wake_.wait_for(hold, kRedrawEvery, [&] { return stopping_; });
    }
}

void ProgressBar::DrawLocked() {
    uint64_t bytes = std::min(bytesRead_.load(std::memory_order_relaxed), totalBytes_);
    double share = totalBytes_ ? double(bytes) / double(totalBytes_) : 0.0;
    const uint64_t pagesDone = pagesDone_.load(std::memory_order_relaxed);
    std::string counts =
        " " + std::to_string(int(share * 100)) + "%  rows " +
        std::to_string(rowsDone_.load(std::memory_order_relaxed)) + "/" +
        std::to_string(rowsAnnounced_.load(std::memory_order_relaxed)) + "  pages " +
        std::to_string(pagesDone) +
        (totalPages_ > 0 && totalPages_ >= pagesDone ? "/" + std::to_string(totalPages_) : "") +
        "  files " + std::to_string(filesDone_.load(std::memory_order_relaxed)) + "/" +
        std::to_string(totalFiles_);
    // The line never reaches the terminal's last column: a line that wraps could not be
    // cleared, and the next message would land after its remains.
    const int width = TerminalWidth() - 1;
    int barWidth = width - 2 - int(counts.size());
    std::string line = "\r";
    if (barWidth >= 10) {
        int filled = int(share * barWidth);
        line += "[" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "]";
    }
    line += counts.substr(0, std::size_t(std::max(0, width)));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::ClearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace pcxhost
