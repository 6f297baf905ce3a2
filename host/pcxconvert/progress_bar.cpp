/*
 * Draws a one-line progress display on standard error from a thread of its own. Callers bump
 * relaxed atomic counters, which that thread samples at each redraw and passes to ProgressLine for
 * the text. One mutex covers the terminal and the flags, so Message can erase the bar, print its
 * line and leave the next redraw to bring the bar back. The destructor joins the thread before the
 * last erase, so nothing is drawn after it.
 */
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

constexpr auto kQuietStart = 1s;  // short work shows no bar at all
constexpr auto kRedrawEvery = 100ms;

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

// "3 s", "2 min 5 s", "1 h 20 min".
std::string Duration(double seconds) {
    // Rounded before the unit is chosen: 59.6 becomes 60 and reads "1 min 0 s", not "60 s".
    const auto whole = static_cast<uint64_t>(seconds + 0.5);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string ProgressLine(const ProgressCounts& counts, int width) {
    // The cap keeps the share at 1 or below; above it, the count of blanks in the bar would go
    // negative.
    const uint64_t bytes = std::min(counts.bytesRead, counts.totalBytes);
    const double share = counts.totalBytes ? double(bytes) / double(counts.totalBytes) : 0.0;
    std::string text = " " + std::to_string(int(share * 100)) + "%  files " +
                       std::to_string(counts.filesDone) + "/" + std::to_string(counts.totalFiles) +
                       "  pages " + std::to_string(counts.pagesDone);
    // A page table can say less than the pages found: then the total is not known.
    if (counts.totalPages >= counts.pagesDone && counts.totalPages > 0)
        text += "/" + std::to_string(counts.totalPages);
    // The time left assumes the average rate so far: 30 s for a 25% share gives 30 * 0.75 / 0.25 =
    // 90, "1 min 30 s left".
    if (counts.seconds > 0) {
        text += "  " + OneDecimal(double(bytes) / counts.seconds / 1e6) + " MB/s";
        // Too little read to tell the time left.
        if (share >= 0.01 && share < 1)
            text += "  " + Duration(counts.seconds * (1 - share) / share) + " left";
    }
    // Two columns go to the brackets; with fewer than ten left for the bar, the text stands alone.
    const int barWidth = width - 2 - int(text.size());
    std::string line;
    if (barWidth >= 10) {
        const int filled = int(share * barWidth);
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "]";
    }
    line += text;
    return line.substr(0, std::size_t(std::max(0, width)));
}

ProgressBar::ProgressBar(bool enabled, uint64_t totalBytes, std::size_t totalFiles,
                         uint64_t totalPages)
    : enabled_(enabled), totalBytes_(totalBytes), totalFiles_(totalFiles), totalPages_(totalPages) {
    if (enabled_) drawer_ = std::thread(&ProgressBar::Run, this);
}

ProgressBar::~ProgressBar() {
    if (!enabled_) return;
    {
        // Set under the lock, so that the drawing thread cannot miss the wake-up between testing
        // the flag and going to sleep.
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
    // The wait releases the lock, so messages can go out meanwhile; it returns true once stopping_
    // is set, and then no bar is ever drawn.
    if (wake_.wait_for(hold, kQuietStart, [&] { return stopping_; })) return;
    while (!stopping_) {
        DrawLocked();
        wake_.wait_for(hold, kRedrawEvery, [&] { return stopping_; });
    }
}

void ProgressBar::DrawLocked() {
    ProgressCounts counts;
    counts.bytesRead = bytesRead_.load(std::memory_order_relaxed);
    counts.totalBytes = totalBytes_;
    counts.filesDone = filesDone_.load(std::memory_order_relaxed);
    counts.totalFiles = totalFiles_;
    counts.pagesDone = pagesDone_.load(std::memory_order_relaxed);
    counts.totalPages = totalPages_;
    counts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The line never reaches the terminal's last column: a line that wraps could not be
    // cleared, and the next message would land after its remains.
    std::string line = "\r" + ProgressLine(counts, TerminalWidth() - 1);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

// The caller holds lock_. With no bar on screen nothing is written, so a disabled bar puts no
// escape codes into redirected output.
void ProgressBar::ClearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace pcxhost
